// The resident redirector in a lab PC; see redir_lab.h.
#include "redir_lab.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <unicorn/x86.h>

#include "lab/com_loader.h"
#include "lab/cpu_runner.h"
#include "platform/host/code_image.h"
#include "platform/host/entries.h"
#include "platform/host/host_context.h"
#include "redirector/entry.h"
#include "redirector/subfn.h"
#include "tests/tx_header.h"
#include "wire/frame.h"

namespace {
constexpr uint16_t caller_stack_paras = 0x100;
constexpr uint16_t buffer_paras = 0x1000;

uint16_t alloc(DosKernel& dos, uint16_t paras)
{
    MemResult r = dos.arena().allocate(paras, mcb_owner_dos, AllocStrategy::first_fit);
    if (r.error) throw std::runtime_error("lab memory exhausted");
    return r.seg;
}

LabPcOptions pc_options(const RedirLabOptions& o)
{
    LabPcOptions p;
    p.dos.flavour = o.flavour;
    return p;
}
} // namespace

// The native image: the program block as the native loader lays it out.
void RedirLab::place_native()
{
    psp = alloc(dos, host_program_paras);
    block = static_cast<uint16_t>(psp + host_data_para_offset);
    host_place_image(m, psp);
    entry_off = host_image_redir_entry;
    upcall_off = host_image_rx_upcall;
}

// The real program: its file at PSP:0100h, a block of its own for the data
// area, and the lab's CPU to run it. The resident code uses nothing of the
// data area but the block's named fields, which the constructor fills, and
// the constants behind them (the handlers' field tables), which
// place_com_consts copies into the block from the file as the installer
// copies them.
static const std::vector<uint8_t>& com_image()
{
    static const std::vector<uint8_t> image = com_read_file(com_build_file("VARDEL.COM"));
    return image;
}

static const std::map<std::string, uint32_t>& com_symbols()
{
    static const std::map<std::string, uint32_t> sym = com_read_symbols(com_build_file("VARDEL.SYM"));
    return sym;
}

void RedirLab::place_com()
{
    const std::vector<uint8_t>& image = com_image();
    const std::map<std::string, uint32_t>& sym = com_symbols();
    const uint32_t consts_end = sym.at("consts_end");
    if (sym.at("bss_start") != consts_end || consts_end < resident_vars_size)
        throw std::runtime_error("VARDEL.COM keeps resident variables beyond the block's named fields");
    psp = alloc(dos, static_cast<uint16_t>((psp_size + image.size() + 15) / 16));
    block = alloc(dos, resident_block_paras);
    m.mem.write(FarPtr{psp_size, psp}, image.data(), image.size());
    entry_off = static_cast<uint16_t>(sym.at("redir_entry"));
    upcall_off = static_cast<uint16_t>(sym.at("rx_upcall"));
    cpu_ = CpuRunner::attach_to(m);
}

void RedirLab::place_com_consts()
{
    const std::map<std::string, uint32_t>& sym = com_symbols();
    const uint32_t consts_at = sym.at("data_lma") - psp_size + resident_vars_size;
    m.mem.write(FarPtr{resident_vars_size, block}, com_image().data() + consts_at,
                sym.at("consts_end") - resident_vars_size);
}

RedirLab::RedirLab(Build build, const RedirLabOptions& o)
    : pc(pc_options(o)), m(pc.machine), dos(pc.dos), server(pc.server), build_(build)
{
    if (build_ == Build::com)
        place_com();
    else
        place_native();
    caller_ss = alloc(dos, caller_stack_paras);
    buffer_seg = alloc(dos, buffer_paras);

    // The block as installation leaves it.
    ResidentBlock& rb = b();
    std::memset(&rb, 0, sizeof rb);
    std::memcpy(rb.subfn_table, subfn_table_init, sizeof subfn_table_init);
    rb.cds_state = cds_state_usable;
    std::memset(rb.unload.drive_map, drive_unmapped, drive_count);
    rb.mux_id = mux;
    rb.sda_ptr = dos.sda();
    fill_tx_header(rb.tx_frame, server.mac(), pc.pd.mac(), o.checksums);
    rb.unload.pd_int = pc.pd.int_no();
    rb.unload.resident_psp = psp;
    rb.pd_entry = m.vector(pc.pd.int_no());
    if (build_ == Build::com) place_com_consts();

    // bind_handlers' two constants.
    m.mem.w16(FarPtr{static_cast<uint16_t>(entry_off + entry_segment_const_offset), psp}, block);
    m.mem.w16(FarPtr{static_cast<uint16_t>(upcall_off + upcall_segment_const_offset), psp}, block);

    // A handle for the system's EtherType with rx_upcall as receiver.
    CpuRegs x = caller();
    x.ax = 0x0201; // access_type, class DIX
    x.bx = 0xFFFF;
    x.dx = 0;
    x.cx = 2;
    x.ds = block;
    x.si = static_cast<uint16_t>(offsetof(ResidentBlock, tx_frame) + frm_type);
    x.es = psp;
    x.di = upcall_off;
    m.interrupt(pc.pd.int_no(), x);
    if (x.cf()) throw std::runtime_error("packet driver refused the handle");
    b().unload.pd_handle = x.ax;

    // The previous INT 2Fh handler: a recorder in front of the DOS default.
    FarPtr dos_default = m.vector(0x2F);
    prev = m.install_native(
        [this, dos_default](Machine& mm, CpuRegs& r) {
            Chained c{r, {}};
            for (uint16_t i = 0; i < 4; ++i) c.top[i] = mm.mem.r16(FarPtr{static_cast<uint16_t>(r.sp + 2 * i), r.ss});
            chained.push_back(c);
            mm.jump(r, dos_default);
        },
        "previous INT 2Fh");
    b().unload.prev_int2f_seg = prev.seg;
    b().unload.prev_int2f_off = prev.off;
    m.set_vector(0x2F, FarPtr{entry_off, psp});

    map(local_f, server_c);
}

void RedirLab::map(uint8_t local, uint8_t server_drive)
{
    b().unload.drive_map[local] = server_drive;
    FarPtr e = dos.cds(local);
    const char root[] = {static_cast<char>('A' + local), ':', '\\', 0};
    m.mem.write(far_add(e, cds_path), root, sizeof root);
    m.mem.w16(far_add(e, cds_flags), cds_flags_ours);
}

void RedirLab::unmap(uint8_t local)
{
    b().unload.drive_map[local] = drive_unmapped;
    m.mem.w16(far_add(dos.cds(local), cds_flags), 0);
}

CpuRegs RedirLab::caller() const
{
    CpuRegs r;
    r.ss = caller_ss;
    r.sp = caller_sp;
    r.ds = r.es = dos_data_seg;
    r.flags = 0x0202;
    return r;
}

CpuRegs RedirLab::int2f(CpuRegs r)
{
    m.interrupt(0x2F, r);
    return r;
}

CpuRegs RedirLab::int2f(CpuRegs r, uint16_t stack_word)
{
    m.push(r, stack_word);
    m.interrupt(0x2F, r);
    m.pop(r);
    return r;
}

CpuRegs RedirLab::request(uint8_t sub, FarPtr es_di, CpuRegs r)
{
    if (r.ss == 0) r = caller();
    r.ax = static_cast<uint16_t>((redir_ah << 8) | sub);
    r.es = es_di.seg;
    r.di = es_di.off;
    return int2f(r);
}

CpuRegs RedirLab::dispatch(uint8_t sub, CpuRegs r)
{
    if (r.ss == 0) r = caller();
    r.ax = static_cast<uint16_t>((redir_ah << 8) | sub);
    CallerRegs cr{r.es, r.ds, r.di, r.si, r.bp, r.sp, r.bx, r.dx, r.cx, r.ax, 0, 0, r.flags};
    b().caller_regs = cr;
    b().req_drive = local_f;
    if (build_ == Build::com) {
        dispatch_com();
    } else {
        HostContext c;
        c.machine = &m;
        c.data_seg = block;
        c.code_seg = psp;
        c.stack_seg = block;
        c.stack_ptr = private_stack_top;
        HostScope scope(c);
        redir_dispatch();
    }
    const CallerRegs o = b().caller_regs;
    r.es = o.es;
    r.ds = o.ds;
    r.di = o.di;
    r.si = o.si;
    r.bp = o.bp;
    r.bx = o.bx;
    r.dx = o.dx;
    r.cx = o.cx;
    r.ax = o.ax;
    r.flags = o.flags;
    return r;
}

// redir_dispatch of the real program, called as redir_serve calls it: a
// 16-bit near call on the private stack, DS = ES = SS = the block, the
// upper half of ESP clear. The lab reaches it with a far call to a thunk
// (CALLW, RETF) in the command tail of the program's PSP, which the
// resident code never uses. The registers compiled code keeps hold junk in
// both halves and must come back unchanged, as must the stack, DS and ES;
// DF must be clear.
void RedirLab::dispatch_com()
{
    constexpr uint16_t thunk = 0x0080;
    const uint16_t target = static_cast<uint16_t>(com_symbols().at("_Z14redir_dispatchv"));
    const uint16_t rel = static_cast<uint16_t>(target - (thunk + 3));
    const uint8_t code[] = {0xE8, static_cast<uint8_t>(rel), static_cast<uint8_t>(rel >> 8), 0xCB};
    m.mem.write(FarPtr{thunk, psp}, code, sizeof code);

    cpu_->set_reg32(UC_X86_REG_ESP, 0);
    CpuRegs x;
    cpu_->load_kept(x);
    x.ds = x.es = x.ss = block;
    x.sp = private_stack_top;
    x.flags = 0x0202;
    m.far_call(FarPtr{thunk, psp}, x);

    std::string wrong;
    const std::string changed = cpu_->kept_changed();
    if (!changed.empty()) wrong += changed + " changed;";
    if (cpu_->reg32(UC_X86_REG_ESP) != private_stack_top) wrong += " the stack is not balanced;";
    if (x.ds != block) wrong += " DS changed;";
    if (x.es != block) wrong += " ES is not DS;";
    if (x.flags & 0x0400) wrong += " DF is set;";
    if (!wrong.empty()) throw std::runtime_error("redir_dispatch of VARDEL.COM:" + wrong);
}

void RedirLab::set_name(uint16_t sda_field, const std::string& s)
{
    m.mem.write(sda_at(sda_field), s.c_str(), s.size() + 1);
}

FarPtr RedirLab::open_sft(uint16_t file_id, uint8_t mode, uint32_t size, uint32_t pos)
{
    FarPtr s = sft();
    fill(s, sft_entry_size, 0);
    m.mem.w16(far_add(s, sft_handles), 1);
    m.mem.w16(far_add(s, sft_open_mode), mode);
    m.mem.w16(far_add(s, sft_dev_info), static_cast<uint16_t>(sft_dev_remote | local_f));
    m.mem.w16(far_add(s, sft_file_id), file_id);
    m.mem.w32(far_add(s, sft_size), size);
    m.mem.w32(far_add(s, sft_pos), pos);
    return s;
}

std::vector<uint8_t> RedirLab::bytes(FarPtr p, size_t n)
{
    std::vector<uint8_t> v(n);
    m.mem.read(p, v.data(), n);
    return v;
}

void RedirLab::fill(FarPtr p, size_t n, uint8_t v)
{
    for (size_t i = 0; i < n; ++i) m.mem.w8(far_add(p, static_cast<uint16_t>(i)), v);
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
