// A link with the faults of a poor network put in front of another link:
// frames lost at random in either direction, and every frame held for a
// while before it goes on. The lab PC's packet driver sits on this link and
// the real link (in-process server, UDP, raw interface) behind it, so the
// same faults apply whatever the server is.
//
// Loss is drawn from one seeded generator, so a run can be repeated. With
// spare_final_send the link never loses the last send of a query the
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
    double loss = 0;          // probability that a frame is lost, each direction
    uint32_t delay_us = 0;    // every frame is held this long
    uint32_t seed = 1;
    bool spare_final_send = false;
};

struct FaultCounters {
    uint64_t sent = 0, received = 0;      // frames passed on
    uint64_t lost_out = 0, lost_in = 0;   // frames lost
    uint64_t resends = 0;                 // outgoing frames identical to the one before
    uint64_t spared = 0;                  // frames kept by spare_final_send
};

class FaultyLink : public Link {
public:
    FaultyLink(Link& inner, FaultOptions o, std::function<uint64_t()> now_us);

    void send(const Frame& f) override;
    bool receive(Frame& f) override;

    // Moves held frames on and takes in what the inner link has; call on
    // every poll.
    void pump();
    // Lab time at which the next held frame is due; UINT64_MAX when none.
    uint64_t next_due_us() const;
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
    bool lose();
    bool final_send_reply(const Frame& f) const;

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
