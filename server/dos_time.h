// DOS packed time and date from a host timestamp and back, in local time or
// UTC.
// DOS dates run from 1980 to 2107; times outside are clamped to those ends.
#pragma once
#include <stdint.h>
#include <time.h>

namespace corvane {

struct DosStamp {
    uint16_t time; // hours << 11 | minutes << 5 | seconds / 2
    uint16_t date; // (year - 1980) << 9 | month << 5 | day
};

DosStamp dos_stamp(time_t t, bool utc);

// The host time of a DOS time and date, read as local time or UTC; false for
// a stamp no DOS clock can show (month 0 or 13, minute 60, ...).
bool host_time(DosStamp s, bool utc, time_t& out);

} // namespace corvane
