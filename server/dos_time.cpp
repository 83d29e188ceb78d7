// Conversion of host times to the DOS packed format and back.
#include "server/dos_time.h"

namespace corvane {

namespace {
// Packs a host time into two 16-bit DOS words and unpacks them again, with the same utc choice
// needed both ways to get the same time back. Seconds are stored halved, so a round trip can lose
// one second.
constexpr int dos_epoch_year = 1980;
constexpr int dos_last_year = 2107;
constexpr int tm_year_base = 1900;
} // namespace

DosStamp dos_stamp(time_t t, bool utc)
{
    tm parts{};
    bool ok = utc ? gmtime_r(&t, &parts) != nullptr : localtime_r(&t, &parts) != nullptr;
    int year = ok ? parts.tm_year + tm_year_base : dos_epoch_year;
    // A failed conversion and a year before 1980 both give midnight on 1 January 1980, since month
    // and day count from 1.
    if (!ok || year < dos_epoch_year) return {0, static_cast<uint16_t>((1 << 5) | 1)};
    if (year > dos_last_year)
        return {static_cast<uint16_t>((23 << 11) | (59 << 5) | 29),
                static_cast<uint16_t>(((dos_last_year - dos_epoch_year) << 9) | (12 << 5) | 31)};
    DosStamp s;
    s.time = static_cast<uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
    // 15 June 1995 packs as 15 << 9 | 6 << 5 | 15 = 7887.
    s.date = static_cast<uint16_t>(((year - dos_epoch_year) << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday);
    return s;
}

bool host_time(DosStamp s, bool utc, time_t& out)
{
    tm parts{};
    parts.tm_year = dos_epoch_year + (s.date >> 9) - tm_year_base;
    // Month 0 becomes -1 here, which the range check below catches.
    parts.tm_mon = ((s.date >> 5) & 0x0F) - 1;
    parts.tm_mday = s.date & 0x1F;
    parts.tm_hour = s.time >> 11;
    parts.tm_min = (s.time >> 5) & 0x3F;
    parts.tm_sec = (s.time & 0x1F) * 2;
    if (parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_mday == 0 || parts.tm_hour > 23 || parts.tm_min > 59 ||
        parts.tm_sec > 58)
        return false;
    parts.tm_isdst = -1; // local time: whatever daylight saving applied on that day
    out = utc ? timegm(&parts) : mktime(&parts);
    // Years start at 1980, so -1 can only mean failure, not the last second of 1969.
    return out != static_cast<time_t>(-1);
}

} // namespace corvane
