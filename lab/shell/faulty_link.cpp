// The faulty link; see faulty_link.h.
#include "lab/shell/faulty_link.h"

#include <limits>

#include "transport/exchange.h"
#include "wire/frame.h"

// Delays and drops frames between a caller and an inner link. An outgoing frame is drawn for loss
// in send, then waits in out_ until pump finds it due and hands it on; replies are drawn in pump
// and wait in in_ for receive. Both directions share one generator, so the order of calls decides
// which frames are lost.
FaultyLink::FaultyLink(Link& inner, FaultOptions o, std::function<uint64_t()> now_us)
    : inner_(inner), o_(o), now_(std::move(now_us)), rng_(o.seed)
{
}

bool FaultyLink::lose()
{
    // Without loss nothing is drawn, so the generator does not advance.
    if (o_.loss <= 0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < o_.loss;
}

// A reply to the final send carries that query's sequence number.
bool FaultyLink::final_send_reply(const Frame& f) const
{
    if (!o_.spare_final_send || same_sends_ < net_sends_per_query) return false;
    if (f.size() <= frm_seq || last_out_.size() <= frm_seq) return false;
    return f[frm_seq] == last_out_[frm_seq];
}

void FaultyLink::send(const Frame& f)
{
    awaiting_ = true;
    if (f == last_out_) {
        ++same_sends_;
        ++c_.resends;
    } else {
        last_out_ = f;
        same_sends_ = 1;
    }
    bool spare = o_.spare_final_send && same_sends_ >= net_sends_per_query;
    if (lose()) {
        if (!spare) {
            ++c_.lost_out;
            return;
        }
        ++c_.spared;
    }
    out_.push_back({now_() + o_.delay_us, f});
    pump();
}

void FaultyLink::pump()
{
    const uint64_t now = now_();
    // Only the front is tested, so a frame still held keeps those behind it back, and order is
    // preserved.
    while (!out_.empty() && out_.front().due <= now) {
        inner_.send(out_.front().frame);
        ++c_.sent;
        in_flight_ = true;
        out_.pop_front();
    }
    Frame f;
    while (inner_.receive(f)) {
        in_flight_ = false;
        if (lose()) {
            if (!final_send_reply(f)) {
                ++c_.lost_in;
                continue;
            }
            ++c_.spared;
        }
        // The delay counts from this pump, so with delay_us at 1000 a round trip takes at least
        // 2000 microseconds.
        in_.push_back({now + o_.delay_us, f});
    }
}

bool FaultyLink::receive(Frame& f)
{
    pump();
    if (in_.empty() || in_.front().due > now_()) return false;
    f = std::move(in_.front().frame);
    in_.pop_front();
    ++c_.received;
    awaiting_ = false;
    return true;
}

uint64_t FaultyLink::next_due_us() const
{
    uint64_t due = std::numeric_limits<uint64_t>::max();
    if (!out_.empty()) due = out_.front().due;
    if (!in_.empty() && in_.front().due < due) due = in_.front().due;
    return due;
}
