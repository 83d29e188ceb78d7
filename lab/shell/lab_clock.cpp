// The lab clock; see lab_clock.h.
#include "lab/shell/lab_clock.h"

#include <cmath>

// Keeps lab time in microseconds and derives the machine's BIOS tick count from it. Each advance
// adds a fixed step or reads the host's steady clock, then sync_ticks writes the count if it
// changed. With the default tick and 64 polls per tick, a step is 54925.4 / 64, rounded to 858.
LabClock::LabClock(Machine& m, Kind kind, double tick_ms, uint32_t polls_per_tick)
    : m_(m), kind_(kind), tick_ms_(tick_ms > 0 ? tick_ms : bios_tick_ms),
      step_us_(static_cast<uint64_t>(std::llround(tick_ms_ * 1000.0 / (polls_per_tick ? polls_per_tick : 1)))),
      start_(std::chrono::steady_clock::now())
{
    // A step rounded down to 0 would stop stepped time.
    if (step_us_ == 0) step_us_ = 1;
    sync_ticks();
}

uint64_t LabClock::next_tick_us() const
{
    const double tick_us = tick_ms_ * 1000.0;
    double n = std::floor(static_cast<double>(now_us_) / tick_us) + 1;
    return static_cast<uint64_t>(n * tick_us);
}

void LabClock::advance()
{
    if (kind_ == Kind::stepped) {
        now_us_ += step_us_;
    } else {
        auto d = std::chrono::steady_clock::now() - start_;
        now_us_ = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    }
    sync_ticks();
}

void LabClock::sync_ticks()
{
    uint32_t t = static_cast<uint32_t>(static_cast<double>(now_us_) / (tick_ms_ * 1000.0));
    if (t != m_.ticks()) m_.set_ticks(t);
}
