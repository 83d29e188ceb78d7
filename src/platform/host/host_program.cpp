// The native program loader; see host_program.h.
#include "platform/host/host_program.h"

#include <cstring>

#include "platform/host/code_image.h"
#include "platform/host/host_context.h"
#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"

namespace {
// The stack shares the data segment with the variables: it starts above them and grows down
// towards them.
constexpr uint16_t startup_sp = resident_vars_size + startup_stack_size; // top of the start-up stack

// Clears the whole block first, so the table and cds_state must be written after the memset.
void init_data_area(Memory& mem, uint16_t seg)
{
    auto* b = reinterpret_cast<ResidentBlock*>(mem.ptr(FarPtr{0, seg}));
    std::memset(b, 0, sizeof *b);
    std::memcpy(b->subfn_table, subfn_table_init, sizeof subfn_table_init);
    b->cds_state = cds_state_init;
}

// The start-up's shrink of the program's block to what it needs.
void shrink_block(uint16_t psp)
{
    // INT 21h AH=4Ah takes the block's segment in ES and its new size in paragraphs in BX; carry
    // set means refusal.
    Regs r{};
    r.ax = 0x4A00;
    r.es = psp;
    r.bx = host_program_paras;
    plat_int21(r);
    if (r.flags & flag_cf) throw LabFault("the program's start-up could not shrink its block");
}

int run_main(HostMain main, const std::string& program_path, const std::string& args)
{
    std::vector<std::string> words = host_split_args(args);
    // The path becomes argv[0]. words must not change once argv is filled, since argv points into
    // its strings.
    words.insert(words.begin(), program_path);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return main(static_cast<int>(words.size()), argv.data());
}
} // namespace

// For example, a "b c"d gives the two words a and b cd; an unclosed quote runs to the end of the
// tail.
std::vector<std::string> host_split_args(const std::string& tail)
{
    std::vector<std::string> out;
    std::string word;
    bool in_word = false, quoted = false;
    for (char c : tail) {
        if (c == '"') {
            quoted = !quoted;
            // A quote alone starts a word, so "" yields an empty argument.
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (in_word) out.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) out.push_back(word);
    return out;
}

HostProcess::HostProcess(DosKernel& dos, const std::string& args, const std::string& program_path)
    : dos_(dos), path_(program_path), tail_(args.empty() || args[0] == ' ' ? args : " " + args)
{
    Machine& m = dos.machine();
    ProcessInfo p = dos.create_process(path_, tail_);
    psp_ = p.psp;
    // The destructor does not run when a constructor throws, so the process is ended here, and its
    // ProcessEnd is swallowed to let the LabFault out.
    if (p.paras < host_program_paras) {
        try {
            dos.end_process(0, false, 0);
        } catch (const ProcessEnd&) {
        }
        throw LabFault("program too big to fit in memory");
    }
    uint16_t data_seg = static_cast<uint16_t>(p.psp + host_data_para_offset);
    host_place_image(m, p.psp);
    init_data_area(m.mem, data_seg);

    HostContext c;
    c.machine = &m;
    c.data_seg = data_seg;
    c.code_seg = p.psp;
    c.stack_seg = data_seg;
    c.stack_ptr = startup_sp;
    c.text_off = host_text_area;
    // The paragraph in front of the data area stays free: loaded high, the
    // installer may give the data area to DOS and take it back as the
    // resident block, and DOS writes its MCB there.
    c.text_size = host_transient_bytes - 16;
    // Must precede shrink_block, whose INT 21h takes machine and stack from the current context.
    scope_.emplace(c);
    shrink_block(p.psp);
}

HostProcess::~HostProcess()
{
    // The exit call needs the context, so scope_ goes last; no exception may leave a destructor.
    if (!ended_) {
        try {
            exit(0);
        } catch (...) {
        }
    }
    scope_.reset();
}

HostOutcome HostProcess::finish(const ProcessEnd& e)
{
    ended_ = true;
    HostOutcome out;
    out.psp = psp_;
    out.exit_code = e.code;
    out.resident = e.resident;
    out.kept_paras = e.kept_paras;
    // Read while the scope is still current, so it reflects a plat_relocate made by the program.
    out.data_seg = plat_data_segment();
    if (!out.resident) host_remove_image(dos_.machine(), psp_);
    return out;
}

HostOutcome HostProcess::run(HostMain main)
{
    if (ended_) throw LabFault("the program has ended already");
    try {
        // A ProcessEnd thrown inside main and one from plat_exit below reach the same catch. The
        // code keeps its low byte: 256 ends as 0.
        int code = run_main(main, path_, tail_);
        plat_exit(static_cast<uint8_t>(code));
    } catch (const ProcessEnd& e) {
        return finish(e);
    }
}

HostOutcome HostProcess::exit(uint8_t code)
{
    if (ended_) throw LabFault("the program has ended already");
    try {
        plat_exit(code);
    } catch (const ProcessEnd& e) {
        return finish(e);
    }
}

HostOutcome host_run_program(DosKernel& dos, const std::string& args, HostMain main, const std::string& program_path)
{
    // finish has set ended_ by the time p goes, so its destructor only restores the previous
    // context.
    HostProcess p(dos, args, program_path);
    return p.run(main);
}
