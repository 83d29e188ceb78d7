// In-process link pair with injectable faults; see link_pair.h.
#include "lab/link_pair.h"

#include <algorithm>

class LinkPair::End : public Link {
public:
    End(LinkPair& pair, std::deque<InFlight>& out, std::deque<InFlight>& in) : pair_(pair), out_(out), in_(in) {}
    void send(const Frame& f) override { pair_.carry(out_, f); }
    bool receive(Frame& f) override { return pair_.take(in_, f); }

private:
    LinkPair& pair_;
    std::deque<InFlight>& out_;
    std::deque<InFlight>& in_;
};

LinkPair::LinkPair(uint32_t seed)
    : rng_(seed), a_(std::make_unique<End>(*this, to_b_, to_a_)), b_(std::make_unique<End>(*this, to_a_, to_b_))
{
}

bool LinkPair::chance(double p)
{
    if (p <= 0) return false;
    return std::uniform_real_distribution<double>(0, 1)(rng_) < p;
}

void LinkPair::carry(std::deque<InFlight>& q, const Frame& f)
{
    ++counters_.sent;
    if (chance(faults_.drop)) {
        ++counters_.dropped;
        return;
    }
    int copies = chance(faults_.duplicate) ? 2 : 1;
    if (copies == 2) ++counters_.duplicated;
    for (int i = 0; i < copies; ++i) {
        uint64_t delay = faults_.delay_max ? std::uniform_int_distribution<uint32_t>(0, faults_.delay_max)(rng_) : 0;
        InFlight item{now() + delay, f};
        if (!q.empty() && chance(faults_.reorder)) {
            // Overtake the frame sent before: it becomes due no earlier than this one.
            ++counters_.reordered;
            item.due = std::min(item.due, q.back().due);
            q.insert(q.end() - 1, std::move(item));
        } else {
            q.push_back(std::move(item));
        }
    }
}

bool LinkPair::take(std::deque<InFlight>& q, Frame& f)
{
    // Frames leave in queue order, except that a due frame passes frames
    // still held back by their delay.
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (it->due <= now()) {
            f = std::move(it->frame);
            q.erase(it);
            ++counters_.delivered;
            return true;
        }
    }
    return false;
}
