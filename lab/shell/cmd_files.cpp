// Commands on single files of a lab PC drive: TYPE, DEL (ERASE), REN
// (RENAME) and ATTRIB. Wildcards in DEL and REN go to the redirector as they
// are (the server expands them); ATTRIB expands them itself through find
// first/next, as DOS's ATTRIB does.
#include <fstream>
#include <vector>

#include "lab/shell/shell.h"
#include "lab/shell/shell_text.h"

namespace {

// These handlers carry out the single-file commands by calling c.s.files and turning a nonzero DOS
// error code into a fail() message. Each one checks its parameters, then lets check_not_local
// refuse the drive, and only then touches a file; TYPE alone can leave this path, handing host
// paths to type_host. ATTRIB first sorts its words into flags and a pattern, collects the matches
// and then shows or changes them. register_file_commands enters the handlers in the command table,
// with ERASE and RENAME sharing the handlers of DEL and REN.
constexpr uint8_t attr_read_only = 0x01;
constexpr uint8_t attr_hidden = 0x02;
constexpr uint8_t attr_system = 0x04;
constexpr uint8_t attr_archive = 0x20;
constexpr uint8_t attrib_search = attr_hidden | attr_system; // every file, no directories
constexpr uint8_t open_read = 0x00;
constexpr uint16_t type_chunk = 4096;
constexpr char ctrl_z = 0x1A; // end of a DOS text file

// Reports the missing parameter itself, so a caller only has to return false. Extra words pass, as
// n is a minimum.
bool wants(const CommandArgs& a, size_t n, const char* usage, ShellContext& c)
{
    if (a.size() >= n) return true;
    return fail(c, std::string("Required parameter missing (") + usage + ")");
}

bool type_host(ShellContext& c, const std::string& arg)
{
    HostPath p = host_path(c, arg);
    if (!p.ok) return fail(c, p.error);
    std::ifstream in(p.path, std::ios::binary);
    if (!in) return fail(c, "File not found - " + arg);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Without a Ctrl-Z, find gives npos and substr keeps the whole text.
    c.out.write(text.substr(0, text.find(ctrl_z)));
    return true;
}

bool type(ShellContext& c, const CommandArgs& a)
{
    if (!wants(a, 1, "TYPE file", c)) return false;
    if (is_host_path(a[0])) return type_host(c, a[0]);
    if (!check_not_local(c, dos_drive_of(c, a[0]))) return false;
    if (has_wildcards(a[0])) return fail(c, "Invalid filename or file not found");
    uint16_t h = 0;
    if (uint16_t e = c.s.files.open(a[0], open_read, h)) return fail(c, e);
    std::vector<uint8_t> data;
    bool ok = true;
    for (;;) {
        uint16_t e = c.s.files.read(h, type_chunk, data);
        if (e) {
            // Leaves the loop instead of returning, so that the handle is still closed below.
            ok = fail(c, "Read fault - " + dos_error_text(e));
            break;
        }
        std::string text(data.begin(), data.end());
        size_t z = text.find(ctrl_z);
        c.out.write(text.substr(0, z));
        // A short read marks the end of the file: 5000 bytes come as 4096 and then 904. A file of
        // exactly 4096 bytes needs a second read, which brings nothing.
        if (z != std::string::npos || data.size() < type_chunk) break;
    }
    c.s.files.close(h);
    return ok;
}

bool del(ShellContext& c, const CommandArgs& a)
{
    if (!wants(a, 1, "DEL file", c)) return false;
    if (!check_not_local(c, dos_drive_of(c, a[0]))) return false;
    if (uint16_t e = c.s.files.remove(a[0])) return fail(c, e);
    return true;
}

bool ren(ShellContext& c, const CommandArgs& a)
{
    if (!wants(a, 2, "REN file newname", c)) return false;
    // The new name must be a bare name, because the directory of the old one is put in front of
    // it.
    if (a[1].find_first_of(":\\/") != std::string::npos) return fail(c, "Invalid parameter");
    if (!check_not_local(c, dos_drive_of(c, a[0]))) return false;
    // The new name lives in the directory of the old one.
    std::string target = split_dos_path(a[0]).dir + a[1];
    // The size test protects target[1] when the name is a single letter. With no directory part
    // and F: as current drive, NEW.TXT becomes F:NEW.TXT.
    if (target.size() < 2 || target[1] != ':')
        target = std::string(1, static_cast<char>('A' + current_drive(c))) + ":" + target;
    uint16_t e = c.s.files.rename(a[0], target);
    if (e == 5 || e == 80) return fail(c, "Duplicate file name or file not found");
    if (e) return fail(c, e);
    return true;
}

// Bits gathered from all the flags of one command; both masks at zero mean that ATTRIB only
// displays.
struct AttrChange {
    uint8_t set = 0, clear = 0;
};

// False means that the word is no flag and ch is unchanged; attrib then takes the word as its file
// pattern.
bool parse_attr_flag(const std::string& w, AttrChange& ch)
{
    if (w.size() != 2 || (w[0] != '+' && w[0] != '-')) return false;
    uint8_t bit = 0;
    switch (std::toupper(static_cast<unsigned char>(w[1]))) {
    case 'R': bit = attr_read_only; break;
    case 'A': bit = attr_archive; break;
    case 'H': bit = attr_hidden; break;
    case 'S': bit = attr_system; break;
    default: return false;
    }
    (w[0] == '+' ? ch.set : ch.clear) |= bit;
    return true;
}

// Each letter has a fixed column: 0x21 puts A in column 0 and R in column 7, and the others stay
// blank.
std::string attr_line(uint8_t attr, const std::string& path)
{
    std::string s = "          ";
    if (attr & attr_archive) s[0] = 'A';
    if (attr & attr_system) s[5] = 'S';
    if (attr & attr_hidden) s[6] = 'H';
    if (attr & attr_read_only) s[7] = 'R';
    return s + "  " + path;
}

bool attrib(ShellContext& c, const CommandArgs& a)
{
    AttrChange ch;
    std::string pattern;
    for (const std::string& w : a) {
        if (parse_attr_flag(w, ch)) continue;
        if (!pattern.empty()) return fail(c, "Invalid parameter - " + w);
        pattern = w;
    }
    if (pattern.empty()) pattern = "*.*";
    if (!check_not_local(c, dos_drive_of(c, pattern))) return false;
    uint16_t err = 0;
    std::string full = c.s.files.canonical(pattern, err);
    if (err) return fail(c, err);
    const std::string dir = split_dos_path(full).dir;

    std::vector<FoundFile> found;
    FoundFile f;
    // The search is finished before any attribute is changed, so set_attr never runs between two
    // find calls.
    for (err = c.s.files.find_first(pattern, attrib_search, f); err == 0; err = c.s.files.find_next(f))
        found.push_back(f);
    if (found.empty()) return fail(c, "File not found - " + pattern);
    bool ok = true;
    for (const FoundFile& x : found) {
        // A found entry carries only its name, so the directory comes from the canonical form of
        // the pattern.
        std::string path = dir + x.name;
        if (!ch.set && !ch.clear) {
            c.out.line(attr_line(x.attr, path));
            continue;
        }
        // Clearing comes last and wins if a bit is in both masks. For +R -A on 0x20: (0x20 | 0x01)
        // & ~0x20 gives 0x01.
        uint8_t want = static_cast<uint8_t>((x.attr | ch.set) & ~ch.clear);
        // A failure is reported with its path and the loop goes on; a later success does not reset
        // ok.
        if (uint16_t e = c.s.files.set_attr(path, want)) ok = fail(c, dos_error_text(e) + " - " + path);
    }
    return ok;
}

} // namespace

void register_file_commands(std::map<std::string, CommandFn>& t)
{
    t["TYPE"] = type;
    t["DEL"] = del;
    t["ERASE"] = del;
    t["REN"] = ren;
    t["RENAME"] = ren;
    t["ATTRIB"] = attrib;
}
