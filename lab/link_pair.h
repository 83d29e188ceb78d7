// Two connected in-process link ends. Frames sent at one end are received at
// the other, in order and at once unless faults are injected: drops,
// duplicates, delays and reordering, all drawn from one seeded generator so
// that a failing run can be repeated exactly.
//
// Time for delays is whatever the clock function returns (the lab uses the
// BIOS tick count); without a clock a frame's delay never elapses unless it
// is 0.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>

#include "lab/link.h"

struct LinkFaults {
    double drop = 0;        // probability that a frame is lost
    double duplicate = 0;   // probability that a frame arrives twice
    double reorder = 0;     // probability that a frame overtakes the one before it
    uint32_t delay_max = 0; // each frame is held 0..delay_max clock units
};

struct LinkCounters {
    uint64_t sent = 0, dropped = 0, duplicated = 0, reordered = 0, delivered = 0;
};

class LinkPair {
public:
    explicit LinkPair(uint32_t seed = 1);

    Link& a() { return *a_; }
    Link& b() { return *b_; }

    // Faults apply to both directions.
    void set_faults(const LinkFaults& f) { faults_ = f; }
    void set_clock(std::function<uint64_t()> now) { now_ = std::move(now); }
    const LinkCounters& counters() const { return counters_; }
    // Frames in flight towards end a or end b.
    size_t pending_to_a() const { return to_a_.size(); }
    size_t pending_to_b() const { return to_b_.size(); }

private:
    struct InFlight {
        uint64_t due;
        Frame frame;
    };
    class End;

    void carry(std::deque<InFlight>& q, const Frame& f);
    bool take(std::deque<InFlight>& q, Frame& f);
    uint64_t now() const { return now_ ? now_() : 0; }
    bool chance(double p);

    std::mt19937 rng_;
    LinkFaults faults_;
    LinkCounters counters_;
    std::function<uint64_t()> now_;
    std::deque<InFlight> to_a_, to_b_;
    std::unique_ptr<Link> a_, b_;
};
