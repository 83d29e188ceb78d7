// Directory commands: MD (MKDIR), RD (RMDIR) and CD (CHDIR), with DOS's
// messages for their failures.
#include "lab/shell/shell.h"
#include "lab/shell/shell_text.h"

namespace {

// The handlers pass a directory path to c.s.files and replace most error codes with DOS's general
// message for that command. A missing parameter and a drive refused by check_not_local end MD and
// RD before any call is made. CD without a path only prints, and that branch comes before the
// drive check.
bool md(ShellContext& c, const CommandArgs& a)
{
    if (a.empty()) return fail(c, "Required parameter missing");
    if (!check_not_local(c, dos_drive_of(c, a[0]))) return false;
    if (c.s.files.mkdir(a[0])) return fail(c, "Unable to create directory");
    return true;
}

bool rd(ShellContext& c, const CommandArgs& a)
{
    if (a.empty()) return fail(c, "Required parameter missing");
    if (!check_not_local(c, dos_drive_of(c, a[0]))) return false;
    uint16_t e = c.s.files.rmdir(a[0]);
    // Code 16 is DOS's error for removing the current directory; the other codes share one
    // message.
    if (e == 16) return fail(c, "Attempt to remove current directory - " + a[0]);
    if (e) return fail(c, "Invalid path, not directory,\nor directory not empty");
    return true;
}

bool cd(ShellContext& c, const CommandArgs& a)
{
    // "CD" and "CD F:" show the drive's current directory.
    if (a.empty() || (a[0].size() == 2 && a[0][1] == ':')) {
        uint8_t d = a.empty() ? current_drive(c) : dos_drive_of(c, a[0]);
        // The drive number is zero-based, so it must stay below the number of CDS entries; 15 is
        // DOS's "invalid drive".
        if (d >= c.s.dos.cds_entries()) return fail(c, 15);
        c.out.line(c.s.files.current_dir(d));
        return true;
    }
    if (!check_not_local(c, dos_drive_of(c, a[0]))) return false;
    if (c.s.files.chdir(a[0])) return fail(c, "Invalid directory");
    return true;
}

} // namespace

void register_tree_commands(std::map<std::string, CommandFn>& t)
{
    t["MD"] = md;
    t["MKDIR"] = md;
    t["RD"] = rd;
    t["RMDIR"] = rd;
    t["CD"] = cd;
    t["CHDIR"] = cd;
}
