// The lab PC's sense of time: the BIOS tick count the DOS program reads at
// 0000:046C, and the clock frame delays are measured on.
//
// Two kinds, because the two kinds of server need different ones:
//   - stepped: every poll of the waiting program moves time on by a fixed
//     step. With the in-process server the reply is there at the first poll
//     after the query, so only lost frames ever cost a time-out, and a run
//     is the same every time whatever the host machine is doing.
//   - wall: time is the host's monotonic clock, scaled so that one BIOS tick
//     lasts tick_ms real milliseconds. A server in another process or on
//     the LAN answers in real time, so the time-outs of the query exchange
//     must be real too; a shorter tick shortens the time-outs.
// A remote server can also run on the stepped clock ("simulated time"): the
// session then holds lab time still while a frame is on the wire and waits
// for the real answer, so a frame the lab itself lost costs a time-out in
// lab time only, and a run does not depend on how busy the host is.
#pragma once
#include <chrono>
#include <cstdint>

#include "lab/machine.h"

// A BIOS tick of the PC's timer: 65536 / 1193182 Hz.
constexpr double bios_tick_ms = 54.9254;

class LabClock {
public:
    enum class Kind : uint8_t { stepped, wall };

    LabClock(Machine& m, Kind kind, double tick_ms = bios_tick_ms, uint32_t polls_per_tick = 64);

    Kind kind() const { return kind_; }
    double tick_ms() const { return tick_ms_; }
    // Microseconds of lab time since the clock was made.
    uint64_t now_us() const { return now_us_; }
    // Lab time of the next BIOS tick.
    uint64_t next_tick_us() const;
    // Moves time on (one step, or up to the host clock) and updates the
    // tick count in the machine.
    void advance();

private:
    void sync_ticks();

    Machine& m_;
    Kind kind_;
    double tick_ms_;
    uint64_t step_us_;
    uint64_t now_us_ = 0;
    std::chrono::steady_clock::time_point start_;
};
