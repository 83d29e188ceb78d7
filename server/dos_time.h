// DOS packed time and date from a host timestamp, in local time or UTC.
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

} // namespace corvane
