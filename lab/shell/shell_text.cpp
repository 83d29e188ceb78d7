// Shared texts and path helpers of the shell; see shell_text.h.
#include "lab/shell/shell_text.h"

#include <cctype>
#include <cstdio>

#include "state/dos_layout.h"

// Gives the commands their DOS wording, number formats and path rules. The text and path-splitting
// helpers work on their arguments alone, while the drive helpers read the simulated machine's
// memory: the current-drive byte in the SDA and the flags word of a drive's CDS entry. fail()
// returns false so that a command can print its message and report failure in one return
// statement.
std::string dos_error_text(uint16_t code)
{
    switch (code) {
    case 1: return "Invalid function";
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "Access denied";
    case 6: return "Invalid handle";
    case 8: return "Insufficient memory";
    case 15: return "Invalid drive";
    case 16: return "Attempt to remove current directory";
    case 17: return "Not same device";
    case 18: return "No more files";
    case 19: return "Write protect error";
    case 32: return "Sharing violation";
    case 33: return "Lock violation";
    case 39: return "Insufficient disk space";
    case 80: return "File exists";
    case 82: return "Unable to create directory entry";
    default: return "Error " + std::to_string(code);
    }
}

bool fail(ShellContext& c, uint16_t code) { return fail(c, dos_error_text(code)); }

bool fail(ShellContext& c, const std::string& message)
{
    c.out.line(message);
    return false;
}

std::string dos_date_text(uint16_t date)
{
    char b[16];
    // The top seven bits count years from 1980, then come four bits of month and five of day:
    // 0x5D96 holds 46, 12 and 22 and prints "12-22-26".
    unsigned year = 1980 + (date >> 9);
    snprintf(b, sizeof b, "%02u-%02u-%02u", (date >> 5) & 15, date & 31, year % 100);
    return b;
}

std::string dos_time_text(uint16_t time)
{
    unsigned h = time >> 11, m = (time >> 5) & 63;
    char b[16];
    // Hours 0 and 12 both show as 12, told apart by the letter. 0x70A0 is hour 14, minute 5, and
    // prints " 2:05p"; the low five bits are not shown.
    snprintf(b, sizeof b, "%2u:%02u%c", h % 12 == 0 ? 12 : h % 12, m, h < 12 ? 'a' : 'p');
    return b;
}

std::string grouped(uint64_t n)
{
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: in 1234567 before the 2 and
        // the 5. Testing i keeps 123456 from starting with one.
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string upper(std::string s)
{
    // The cast matters because toupper is undefined for negative char values other than EOF.
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

bool has_wildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

namespace {
constexpr char host_prefix[] = "HOST:";
constexpr size_t host_prefix_len = sizeof host_prefix - 1;
} // namespace

bool is_host_path(const std::string& s)
{
    return s.size() >= host_prefix_len && upper(s.substr(0, host_prefix_len)) == host_prefix;
}

HostPath host_path(const ShellContext& c, const std::string& s)
{
    // Call this only after is_host_path() has accepted s; substr throws when s is shorter than the
    // prefix.
    return resolve_host_path(c.opt.host_dir, s.substr(host_prefix_len));
}

DosSplit split_dos_path(const std::string& path)
{
    size_t cut = path.find_last_of("\\/");
    // The colon counts only when there is no separator. The cut character stays with dir, so dir +
    // name is always the original path, and "F:\" has an empty name.
    if (cut == std::string::npos && path.size() >= 2 && path[1] == ':') cut = 1;
    if (cut == std::string::npos) return {"", path};
    return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

uint8_t current_drive(ShellContext& c) { return c.s.machine.mem.r8(far_add(c.s.dos.sda(), sda_current_drive)); }

uint8_t dos_drive_of(ShellContext& c, const std::string& path)
{
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        return static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(path[0])) - 'A');
    return current_drive(c);
}

bool is_network_drive(ShellContext& c, uint8_t drive)
{
    DosKernel& k = c.s.dos;
    // The range test guards the table read, so a drive past the last entry is simply not a network
    // drive.
    return drive < k.cds_entries() && (c.s.machine.mem.r16(far_add(k.cds(drive), cds_flags)) & cds_flags_network);
}

bool check_not_local(ShellContext& c, uint8_t drive)
{
    DosKernel& k = c.s.dos;
    // Drives past the table pass as "not local" too, leaving the error to the DOS call that
    // follows.
    if (drive >= k.cds_entries() || is_network_drive(c, drive)) return true;
    if (c.s.machine.mem.r16(far_add(k.cds(drive), cds_flags)) == 0) return true; // DOS says invalid drive
    c.out.line(std::string("Drive ") + static_cast<char>('A' + drive) +
               ": is a local disk of the lab PC and holds no files; map a network drive with VARDEL.");
    return false;
}
