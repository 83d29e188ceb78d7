// The real VARDEL.COM as the shell's VARDEL: its bytes, read once, run on
// the lab PC's CPU emulator by the lab's COM loader. The CPU runner belongs
// to the session's machine, so the resident copy an installation leaves
// keeps running as guest code for every later DOS request.
#include <map>

#include "lab/com_loader.h"
#include "lab/cpu_runner.h"
#include "lab/shell/program_choice.h"
#include "lab/shell/session.h"

namespace {

class ComProgram : public DosProgram {
public:
    ComProgram(std::string path, std::vector<uint8_t> image) : path_(std::move(path)), image_(std::move(image)) {}

    std::string describe() const override { return path_ + " on the CPU emulator"; }

    ProgramRun run(Session& s, const std::string& tail) override
    {
        std::shared_ptr<CpuRunner> cpu = runners_[&s.machine].lock();
        if (!cpu) {
            cpu = CpuRunner::attach_to(s.machine);
            runners_[&s.machine] = cpu;
        }
        ComOutcome o = com_run_program(s.dos, *cpu, image_, tail);
        return ProgramRun{o.exit_code, o.resident};
    }

private:
    std::string path_;
    std::vector<uint8_t> image_;
    // A runner still alive belongs to the machine at that address.
    std::map<Machine*, std::weak_ptr<CpuRunner>> runners_;
};

} // namespace

std::unique_ptr<DosProgram> com_program(const std::string& path, std::string& error)
{
    try {
        return std::make_unique<ComProgram>(path, com_read_file(path));
    } catch (const LabFault& f) {
        error = f.what();
        return nullptr;
    }
}
