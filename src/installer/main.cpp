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
#include "state/resident_block.h"

namespace {

constexpr uint8_t dos_major_required = 5;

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
    if (dos_major_version() < dos_major_required) {
        dos_print(msg_dos_version);
        return 1;
    }
    if (redirector_forbidden()) {
        dos_print(msg_redir_forbidden);
        return 1;
    }
    if (opt.flags & opt_unload) return unload_run(opt);
    return install_run(opt);
}
