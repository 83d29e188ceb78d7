// A link with the faults of a poor network put in front of another link:
// frames lost at random in either direction, duplicated, overtaking the
// frame before them, and held for a while before they go on. The lab PC's
// packet driver sits on this link and the real link (in-process server,
// UDP, raw interface) behind it, so the same faults apply whatever the
// server is; tests put one in front of either end of a LinkPair.
//
// Every fault is drawn from one seeded generator, so a run can be repeated;
// a fault whose probability is 0 draws nothing, so adding a kind of fault
// leaves the draws of the others as they were. Time is whatever the clock
// function returns (the session's counts microseconds); a frame is held
// delay units, plus 0..delay_spread more drawn per frame. A frame can only
// overtake one that is still held here: with no delay, outgoing frames go
// on at once, incoming ones wait until the program takes them.
//
// With spare_final_send the link never loses the last send of a query the
// transport allows (net_sends_per_query identical frames in a row) nor the
// reply to it: a query then always gets through, which lets a test run long
// copies at a high loss rate and still check every byte, while every
// earlier attempt and reply is lost at the full rate.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <random>

#include "lab/link.h"

struct FaultOptions {
    double loss = 0;           // probability that a frame is lost, each direction
    double duplicate = 0;      // probability that a frame arrives twice
    double reorder = 0;        // probability that a frame overtakes the one held before it
    uint32_t delay = 0;        // every frame is held this long, in clock units
    uint32_t delay_spread = 0; // and 0..delay_spread units more, drawn per frame
    uint32_t seed = 1;
    bool spare_final_send = false;
};

struct FaultCounters {
    uint64_t sent = 0, received = 0;    // frames passed on
    uint64_t lost_out = 0, lost_in = 0; // frames lost
    uint64_t duplicated = 0;            // frames sent on twice
    uint64_t reordered = 0;             // frames put before the one held before them
    uint64_t resends = 0;               // outgoing frames identical to the one before
    uint64_t spared = 0;                // frames kept by spare_final_send
};

class FaultyLink : public Link {
public:
    FaultyLink(Link& inner, FaultOptions o, std::function<uint64_t()> now);

    void send(const Frame& f) override;
    bool receive(Frame& f) override;

    // Moves held frames on and takes in what the inner link has; call on
    // every poll.
    void pump();
    // Clock time at which the next held frame is due; UINT64_MAX when none.
    uint64_t next_due() const;
    // A frame went out and nothing has come back since: the program is
    // waiting for a reply.
    bool awaiting_reply() const { return awaiting_; }
    // A frame was handed to the inner link and nothing has come back from
    // it since: an answer may still be on its way.
    bool in_flight() const { return in_flight_; }
    // The answer is not coming (the lab waited long enough).
    void give_up_in_flight() { in_flight_ = false; }

    void set_options(const FaultOptions& o) { o_ = o; }
    const FaultOptions& options() const { return o_; }
    const FaultCounters& counters() const { return c_; }

private:
    struct Held {
        uint64_t due;
        Frame frame;
    };
    bool chance(double p);
    bool final_send_reply(const Frame& f) const;
    void hold(std::deque<Held>& q, const Frame& f, uint64_t now);
    static bool take(std::deque<Held>& q, uint64_t now, Frame& f);

    Link& inner_;
    FaultOptions o_;
    std::function<uint64_t()> now_;
    std::mt19937 rng_;
    std::deque<Held> out_, in_;
    FaultCounters c_;
    Frame last_out_;
    uint32_t same_sends_ = 0;
    bool awaiting_ = false;
    bool in_flight_ = false;
};
