// The native build as the shell's VARDEL: the program's main routine run by
// the lab's native loader, as DOS would start C:\VARDEL.COM.
#include "installer/main.h"
#include "lab/shell/dos_program.h"
#include "lab/shell/session.h"
#include "platform/host/host_program.h"

namespace {

class NativeProgram : public DosProgram {
public:
    std::string describe() const override { return "native build of VARDEL"; }
    ProgramRun run(Session& s, const std::string& tail) override
    {
        HostOutcome o = host_run_program(s.dos, tail, vardel_main);
        return ProgramRun{o.exit_code, o.resident};
    }
};

} // namespace

std::unique_ptr<DosProgram> native_program() { return std::make_unique<NativeProgram>(); }
