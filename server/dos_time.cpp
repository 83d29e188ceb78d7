// Conversion of host times to the DOS packed format.
#include "server/dos_time.h"

namespace corvane {

namespace {
constexpr int dos_epoch_year = 1980;
constexpr int dos_last_year = 2107;
constexpr int tm_year_base = 1900;
} // namespace

DosStamp dos_stamp(time_t t, bool utc)
{
    tm parts{};
    bool ok = utc ? gmtime_r(&t, &parts) != nullptr : localtime_r(&t, &parts) != nullptr;
    int year = ok ? parts.tm_year + tm_year_base : dos_epoch_year;
    if (!ok || year < dos_epoch_year) return {0, static_cast<uint16_t>((1 << 5) | 1)};
    if (year > dos_last_year)
        return {static_cast<uint16_t>((23 << 11) | (59 << 5) | 29),
                static_cast<uint16_t>(((dos_last_year - dos_epoch_year) << 9) | (12 << 5) | 31)};
    DosStamp s;
    s.time = static_cast<uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
    s.date = static_cast<uint16_t>(((year - dos_epoch_year) << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday);
    return s;
}

} // namespace corvane
