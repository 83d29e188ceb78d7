// The backend for the real VARDEL.COM: the program's own bytes run on the
// lab PC's CPU (Unicorn), loaded by the lab's COM loader into a process the
// lab DOS creates. The CPU runner belongs to the LabPc's machine, so the
// resident copy a run leaves behind keeps running as guest code when later
// runs, the lab's DOS or the tests issue INT 2Fh or frames arrive.
#include <map>
#include <memory>

#include "lab/com_loader.h"
#include "lab/cpu_runner.h"
#include "program_backend.h"
#include "state/dos_layout.h"

namespace {

class ComBackend : public ProgramBackend {
public:
    const char* name() const override { return "com"; }

    ProgramRun run(LabPc& pc, const std::string& args, const std::function<void(uint16_t)>& before_main) override
    {
        load();
        size_t printed = pc.dos.console().size();
        ComRunOptions opt;
        opt.before_main = before_main;
        opt.main_offset = static_cast<uint16_t>(sym_.at("_Z11vardel_mainiPPc"));
        ComOutcome o = com_run_program(pc.dos, runner(pc.machine), image_, args, opt);
        ProgramRun r;
        r.exit_code = o.exit_code;
        r.resident = o.resident;
        r.kept_paras = o.kept_paras;
        r.psp = o.psp;
        r.output = pc.dos.console().substr(printed);
        return r;
    }

    uint16_t redir_entry_offset() const override { return symbol("redir_entry"); }
    uint16_t rx_upcall_offset() const override { return symbol("rx_upcall"); }
    uint16_t resident_code_bytes() const override { return static_cast<uint16_t>(symbol("resident_end") - psp_size); }

private:
    void load() const
    {
        if (!image_.empty()) return;
        image_ = com_read_file(com_build_file("VARDEL.COM"));
        sym_ = com_read_symbols(com_build_file("VARDEL.SYM"));
    }
    uint16_t symbol(const char* name) const
    {
        load();
        return static_cast<uint16_t>(sym_.at(name));
    }
    // One runner per machine, owned by the machine: a runner still alive
    // belongs to the machine at that address.
    CpuRunner& runner(Machine& m)
    {
        std::shared_ptr<CpuRunner> r = runners_[&m].lock();
        if (!r) {
            r = CpuRunner::attach_to(m);
            runners_[&m] = r;
        }
        return *r;
    }

    mutable std::vector<uint8_t> image_;
    mutable std::map<std::string, uint32_t> sym_;
    std::map<Machine*, std::weak_ptr<CpuRunner>> runners_;
};

} // namespace

ProgramBackend* com_program_backend()
{
    static ComBackend com;
    return &com;
}
