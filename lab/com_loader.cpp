// The lab's .COM loader; see com_loader.h.
#include "lab/com_loader.h"

#include <unicorn/x86.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "state/dos_layout.h"

namespace {
constexpr uint16_t com_image_offset = psp_size; // 0100h
constexpr uint16_t com_initial_sp = 0xFFFE;     // over a zero word: RET leads to PSP:0000 (INT 20h)
constexpr uint32_t com_max_bytes = 0xFF00;      // image and its zero word within one segment
} // namespace

std::vector<uint8_t> com_read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) throw LabFault("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

ComOutcome com_run_program(DosKernel& dos, CpuRunner& cpu, const std::vector<uint8_t>& image, const std::string& args,
                           const ComRunOptions& opt)
{
    // The limit works out at FF00h - 0100h = FE00h, so an image of up to 65024 bytes fits and ends
    // below PSP:FF00h.
    if (image.size() > com_max_bytes - com_image_offset) throw LabFault("program too large for a .COM");
    Machine& m = dos.machine();
    // A non-empty tail gets a leading space, so "/U" is passed on as " /U"; an empty one stays
    // empty.
    ProcessInfo p = dos.create_process(opt.program_path, args.empty() ? std::string() : " " + args);
    if (static_cast<uint32_t>(p.paras) * 16 < com_image_offset + image.size())
        throw LabFault("not enough memory to load the program");
    m.mem.write(FarPtr{com_image_offset, p.psp}, image.data(), image.size());
    m.mem.w16(FarPtr{com_initial_sp, p.psp}, 0);

    CpuRegs r;
    r.cs = r.ds = r.es = r.ss = p.psp;
    r.sp = com_initial_sp;
    r.flags = 0x0202;
    // The runner's load() replaces only the low 16 bits of these registers, so without this the
    // upper halves left by an earlier run would reach the program.
    for (int reg : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI, UC_X86_REG_EDI,
                    UC_X86_REG_EBP, UC_X86_REG_ESP})
        cpu.set_reg32(reg, 0);
    if (opt.before_main) {
        uint16_t psp = p.psp;
        auto hook = opt.before_main;
        // The breakpoint fires once, and main_offset must be a call or jump target, as only block
        // starts are compared. PSP 1000h with offset 0200h gives linear 10200h.
        cpu.break_at(Memory::linear(FarPtr{opt.main_offset, psp}), [hook, psp] { hook(psp); });
    }
    ComOutcome out;
    out.psp = p.psp;
    try {
        m.far_call(FarPtr{com_image_offset, p.psp}, r);
    } catch (const ProcessEnd& e) {
        // If the program ended before reaching main_offset, the breakpoint is still armed and
        // would fire in a later run on this CPU.
        cpu.break_at(0, nullptr);
        out.exit_code = e.code;
        out.resident = e.resident;
        out.kept_paras = e.kept_paras;
        out.data_seg = static_cast<uint16_t>(cpu.reg32(UC_X86_REG_DS));
        return out;
    }
    cpu.break_at(0, nullptr);
    // A normal end arrives as ProcessEnd, so coming back from far_call is an error.
    throw LabFault("the program returned without ending through DOS");
}

std::map<std::string, uint32_t> com_read_symbols(const std::string& path)
{
    std::ifstream f(path);
    if (!f) throw LabFault("cannot read " + path);
    std::map<std::string, uint32_t> syms;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream words(line);
        std::string addr, kind, name;
        // "00000100 T start" stores 100h under "start". Lines with fewer than three words, such as
        // undefined symbols without an address, are skipped; a repeated name keeps its last
        // address.
        if (words >> addr >> kind >> name) syms[name] = static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
    }
    return syms;
}

std::string com_build_file(const std::string& name)
{
    std::error_code ec;
    // The link names the executable itself, so the result doesn't depend on the current directory.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw LabFault("cannot find the running program's directory");
    return (exe.parent_path() / name).string();
}
