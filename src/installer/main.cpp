// The main routine: parse, the two checks every run makes (DOS version,
// redirector permission), then unload or install.
#include "installer/main.h"

#include "installer/dos_services.h"
#include "installer/cmdline.h"
#include "installer/install.h"
#include "installer/support.h"
#include "installer/texts.h"
#include "installer/unload.h"
#include "platform/platform.h"
#include "redirector/subfn.h"
#include "state/resident_block.h"

namespace {

constexpr uint8_t dos_major_required = 5;
constexpr uint8_t dos_major_msdos7 = 7;
constexpr uint8_t dos_oem_freedos = 0xFD;

// Which kernel this is, for the few requests whose inputs or answers differ
// from MS-DOS 5 and 6: FreeDOS by its OEM number (it reports version 7.10),
// MS-DOS 7 and 8 by the true version. OpenDOS reports 6.0 and is served as
// MS-DOS 6, with the qualify-name calls below.
uint8_t dos_kind_of(uint8_t major)
{
    Regs r{};
    r.ax = dos_ax_version;
    plat_int21(r);
    if (static_cast<uint8_t>(r.bx >> 8) == dos_oem_freedos) return dos_kind_freedos;
    return major >= dos_major_msdos7 ? dos_kind_msdos7 : dos_kind_msdos;
}

// OpenDOS (and DR-DOS) report 6.0 with IBM's OEM number and tell themselves
// apart by their own version call. That kernel asks the redirector to
// qualify every name (1123h), and its TRUENAME fails for a network drive
// without an answer, so there the call is served (for TRUENAME only: see
// the entry's drive test). MS-DOS and FreeDOS qualify names themselves.
bool is_opendos()
{
    Regs r{};
    r.ax = dos_ax_drdos_version;
    r.flags = flag_cf;
    plat_int21(r);
    return !(r.flags & flag_cf);
}

void serve_qualify()
{
    ResidentBlock& b = rb();
    b.subfn_table[sub_qualify] = sub_qualify;
}

uint8_t dos_major_version()
{
    Regs r{};
    r.ax = dos_ax_true_version;
    plat_int21(r);
    if (static_cast<uint8_t>(r.ax) == dos_version_unsupported) return 0;
    return static_cast<uint8_t>(r.bx);
}

bool redirector_forbidden()
{
    Regs r{};
    r.ax = redir_install_check;
    plat_int2f(r);
    return r.ax == redir_install_forbidden;
}

} // namespace

int vardel_main(int argc, char** argv)
{
    for (uint8_t d = 0; d < drive_count; ++d) rb().unload.drive_map[d] = drive_unmapped;
    Options opt{};
    opt.argc = static_cast<int16_t>(argc);
    opt.argv = argv;
    if (cmdline_parse(opt) != cmd_ok) {
        dos_print(msg_usage);
        return 1;
    }
    const uint8_t major = dos_major_version();
    if (major < dos_major_required) {
        dos_print(msg_dos_version);
        return 1;
    }
    rb().dos_kind = dos_kind_of(major);
    if (rb().dos_kind == dos_kind_msdos && is_opendos()) {
        rb().dos_kind = dos_kind_opendos;
        serve_qualify();
    }
    if (redirector_forbidden()) {
        dos_print(msg_redir_forbidden);
        return 1;
    }
    if (opt.flags & opt_unload) return unload_run(opt);
    return install_run(opt);
}
