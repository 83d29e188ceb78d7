// DIR: the listing of a directory on a lab PC drive, in the layout of DOS 5
// -- volume line, "Directory of", one line per entry with name, extension,
// size or <DIR>, date and time, then the totals and the free space.
#include <cstdio>

#include "lab/shell/shell.h"
#include "lab/shell/shell_text.h"

namespace {

constexpr uint8_t attr_volume = 0x08;
constexpr uint8_t attr_directory = 0x10;
// DIR shows plain files and directories, not hidden or system ones.
constexpr uint8_t dir_search_attr = attr_directory;

bool is_directory(ShellContext& c, const std::string& path)
{
    FileAttr a;
    return c.s.files.get_attr(path, a) == 0 && (a.attr & attr_directory);
}

// The search pattern for what the user typed: a directory lists all of it,
// a name without extension matches every extension (as DOS does).
std::string search_pattern(ShellContext& c, const std::string& arg)
{
    if (arg.empty()) return "*.*";
    char last = arg.back();
    if (last == ':' || last == '\\' || last == '/') return arg + "*.*";
    if (has_wildcards(arg)) return arg;
    if (is_directory(c, arg)) return arg + "\\*.*";
    DosSplit sp = split_dos_path(arg);
    if (sp.name != "." && sp.name != ".." && sp.name.find('.') == std::string::npos) return arg + ".*";
    return arg;
}

std::string entry_line(const FoundFile& f)
{
    std::string base = f.name, ext;
    size_t dot = f.name.find('.');
    if (dot != std::string::npos && dot != 0) {
        base = f.name.substr(0, dot);
        ext = f.name.substr(dot + 1);
    }
    char size[16];
    if (f.attr & attr_directory)
        snprintf(size, sizeof size, " %-9s", "<DIR>");
    else
        snprintf(size, sizeof size, "%10u", f.size);
    char line[96];
    snprintf(line, sizeof line, "%-8s %-3s%s %s  %s", base.c_str(), ext.c_str(), size, dos_date_text(f.date).c_str(),
             dos_time_text(f.time).c_str());
    return line;
}

void volume_line(ShellContext& c, uint8_t drive)
{
    FoundFile label;
    std::string root = std::string(1, static_cast<char>('A' + drive)) + ":\\*.*";
    char d = static_cast<char>('A' + drive);
    if (c.s.files.find_first(root, attr_volume, label) == 0 && (label.attr & attr_volume)) {
        std::string name = label.name;
        if (name.size() > 8 && name[8] == '.') name.erase(8, 1); // a label is 11 characters, no dot
        c.out.line(std::string(" Volume in drive ") + d + " is " + name);
    } else {
        c.out.line(std::string(" Volume in drive ") + d + " has no label");
    }
}

bool dir(ShellContext& c, const CommandArgs& args)
{
    std::string arg = args.empty() ? "" : args[0];
    uint8_t drive = dos_drive_of(c, arg);
    if (!check_not_local(c, drive)) return false;
    std::string pattern = search_pattern(c, arg);
    uint16_t err = 0;
    std::string full = c.s.files.canonical(pattern, err);
    if (err) return fail(c, err);
    c.out.line();
    volume_line(c, drive);
    std::string where = split_dos_path(full).dir;
    if (where.size() > 3) where.pop_back(); // "F:\DOCS\" -> "F:\DOCS"
    c.out.line(" Directory of " + where);
    c.out.line();

    FoundFile f;
    err = c.s.files.find_first(pattern, dir_search_attr, f);
    if (err == 18 || err == 2) return fail(c, "File not found");
    if (err) return fail(c, err);
    unsigned files = 0;
    uint64_t bytes = 0;
    do {
        if (f.attr & attr_volume) continue;
        c.out.line(entry_line(f));
        ++files;
        if (!(f.attr & attr_directory)) bytes += f.size;
    } while (c.s.files.find_next(f) == 0);

    char line[96];
    snprintf(line, sizeof line, "%9u file(s) %10llu bytes", files, static_cast<unsigned long long>(bytes));
    c.out.line(line);
    DiskFree df;
    if (c.s.files.disk_free(static_cast<uint8_t>(drive + 1), df) == 0) {
        uint64_t free_bytes = uint64_t(df.sectors_per_cluster) * df.bytes_per_sector * df.free_clusters;
        snprintf(line, sizeof line, "%30llu bytes free", static_cast<unsigned long long>(free_bytes));
        c.out.line(line);
    }
    return true;
}

} // namespace

void register_dir_commands(std::map<std::string, CommandFn>& t) { t["DIR"] = dir; }
