// The native backend: the program's main routine run by the lab's native
// loader, its entry points served by the native handlers behind the code
// image. program_backend() below hands out the backend of each build.
#include "installer/main.h"
#include "platform/host/code_image.h"
#include "platform/host/entries.h"
#include "platform/host/host_program.h"
#include "program_backend.h"

namespace {

class NativeBackend : public ProgramBackend {
public:
    const char* name() const override { return "native"; }

    ProgramRun run(LabPc& pc, const std::string& args, const std::function<void(uint16_t)>& before_main) override
    {
        size_t printed = pc.dos.console().size();
        HostProcess proc(pc.dos, args);
        if (before_main) before_main(proc.psp());
        HostOutcome o = proc.run(vardel_main);
        ProgramRun r;
        r.exit_code = o.exit_code;
        r.resident = o.resident;
        r.kept_paras = o.kept_paras;
        r.psp = o.psp;
        r.output = pc.dos.console().substr(printed);
        return r;
    }

    uint16_t redir_entry_offset() const override { return host_image_redir_entry; }
    uint16_t rx_upcall_offset() const override { return host_image_rx_upcall; }
    uint16_t resident_code_bytes() const override { return host_resident_code_bytes; }
};

} // namespace

ProgramBackend* com_program_backend(); // com_backend.cpp: the real VARDEL.COM

ProgramBackend& program_backend(Build build)
{
    static NativeBackend native;
    return build == Build::com ? *com_program_backend() : native;
}
