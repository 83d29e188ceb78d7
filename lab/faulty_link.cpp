// The faulty link; see faulty_link.h.
#include "lab/faulty_link.h"

#include <algorithm>
#include <limits>

#include "transport/exchange.h"
#include "wire/frame.h"

FaultyLink::FaultyLink(Link& inner, FaultOptions o, std::function<uint64_t()> now)
    : inner_(inner), o_(o), now_(std::move(now)), rng_(o.seed)
{
}

bool FaultyLink::chance(double p)
{
    if (p <= 0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p;
}

// A reply to the final send carries that query's sequence number.
bool FaultyLink::final_send_reply(const Frame& f) const
{
    if (!o_.spare_final_send || same_sends_ < net_sends_per_query) return false;
    if (f.size() <= frm_seq || last_out_.size() <= frm_seq) return false;
    return f[frm_seq] == last_out_[frm_seq];
}

// Queues a frame that was not lost: once, or twice when duplicated, each copy
// held for the delay and perhaps put before the frame queued last.
void FaultyLink::hold(std::deque<Held>& q, const Frame& f, uint64_t now)
{
    int copies = chance(o_.duplicate) ? 2 : 1;
    if (copies == 2) ++c_.duplicated;
    for (int i = 0; i < copies; ++i) {
        uint64_t due = now + o_.delay;
        if (o_.delay_spread) due += std::uniform_int_distribution<uint32_t>(0, o_.delay_spread)(rng_);
        Held item{due, f};
        if (!q.empty() && chance(o_.reorder)) {
            // Overtake the frame queued before: it becomes due no earlier than this one.
            ++c_.reordered;
            item.due = std::min(item.due, q.back().due);
            q.insert(q.end() - 1, std::move(item));
        } else {
            q.push_back(std::move(item));
        }
    }
}

// Frames leave in queue order, except that a due frame passes frames still
// held back by a longer delay.
bool FaultyLink::take(std::deque<Held>& q, uint64_t now, Frame& f)
{
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (it->due <= now) {
            f = std::move(it->frame);
            q.erase(it);
            return true;
        }
    }
    return false;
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
    if (chance(o_.loss)) {
        if (!spare) {
            ++c_.lost_out;
            return;
        }
        ++c_.spared;
    }
    hold(out_, f, now_());
    pump();
}

void FaultyLink::pump()
{
    const uint64_t now = now_();
    Frame f;
    while (take(out_, now, f)) {
        inner_.send(f);
        ++c_.sent;
        in_flight_ = true;
    }
    while (inner_.receive(f)) {
        in_flight_ = false;
        if (chance(o_.loss)) {
            if (!final_send_reply(f)) {
                ++c_.lost_in;
                continue;
            }
            ++c_.spared;
        }
        hold(in_, f, now);
    }
}

bool FaultyLink::receive(Frame& f)
{
    pump();
    if (!take(in_, now_(), f)) return false;
    ++c_.received;
    awaiting_ = false;
    return true;
}

uint64_t FaultyLink::next_due() const
{
    uint64_t due = std::numeric_limits<uint64_t>::max();
    for (const auto* q : {&out_, &in_})
        for (const Held& h : *q) due = std::min(due, h.due);
    return due;
}
