// In-process link pair; see link_pair.h.
#include "lab/link_pair.h"

// Sending appends a frame to one queue and receiving pops the front of the other; LinkPair owns
// both queues and hands them to its two ends crossed over.
class LinkPair::End : public Link {
public:
    End(std::deque<Frame>& out, std::deque<Frame>& in) : out_(out), in_(in) {}
    void send(const Frame& f) override { out_.push_back(f); }
    bool receive(Frame& f) override
    {
        if (in_.empty()) return false;
        f = std::move(in_.front());
        in_.pop_front();
        return true;
    }

private:
    std::deque<Frame>& out_;
    std::deque<Frame>& in_;
};

LinkPair::LinkPair() : a_(std::make_unique<End>(to_b_, to_a_)), b_(std::make_unique<End>(to_a_, to_b_)) {}
