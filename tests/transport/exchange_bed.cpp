// The exchange test bed on both builds; see exchange_bed.h.
#include "exchange_bed.h"

#include <unicorn/x86.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lab/com_loader.h"
#include "lab/cpu_runner.h"
#include "platform/host/code_image.h"
#include "state/dos_layout.h"

namespace {
constexpr uint32_t no_payload = 0xFFFFFFFF; // a ReplyRef the exchange has not set
constexpr size_t thunk_len = 19;

uint16_t alloc(DosKernel& dos, uint16_t paras)
{
    MemResult r = dos.arena().allocate(paras, mcb_owner_dos, AllocStrategy::first_fit);
    if (r.error) throw LabFault("lab memory exhausted");
    return r.seg;
}
} // namespace

ExchangeBed::ExchangeBed(LabPc& pc, Build build, bool checksums) : pc_(pc), build_(build)
{
    if (on_cpu()) {
        place_com(checksums);
        return;
    }
    proc_ = std::make_unique<HostProcess>(pc.dos);
    if (!open_exchange(pc, checksums)) throw LabFault("the lab packet driver refused the handle");
}

ExchangeBed::~ExchangeBed() = default;

ResidentBlock& ExchangeBed::b()
{
    if (on_cpu()) return *reinterpret_cast<ResidentBlock*>(pc_.machine.mem.ptr(FarPtr{0, block_}));
    return rb();
}

uint16_t ExchangeBed::block_seg() const { return on_cpu() ? block_ : plat_data_segment(); }

std::pair<uint32_t, uint32_t> ExchangeBed::thunk_bytes() const
{
    const uint32_t at = static_cast<uint32_t>(psp_) * 16;
    return on_cpu() ? std::pair{at, static_cast<uint32_t>(at + thunk_len)} : std::pair{0u, 0u};
}

uint16_t ExchangeBed::transact(uint8_t func, uint16_t payload_len, bool discovery, ReplyRef& reply)
{
    if (on_cpu()) return transact_com(func, payload_len, discovery, reply);
    return net_transact(func, drive_f, payload_len, reply, discovery);
}

// The real program at PSP:0100h and a block of its own for the data area,
// filled as open_exchange fills the native one; the upcall bound to the
// block and registered with the driver.
void ExchangeBed::place_com(bool checksums)
{
    static const std::vector<uint8_t> image = com_read_file(com_build_file("VARDEL.COM"));
    static const std::map<std::string, uint32_t> sym = com_read_symbols(com_build_file("VARDEL.SYM"));
    Machine& m = pc_.machine;
    psp_ = alloc(pc_.dos, static_cast<uint16_t>((psp_size + image.size() + 15) / 16));
    block_ = alloc(pc_.dos, resident_block_paras);
    m.mem.write(FarPtr{psp_size, psp_}, image.data(), image.size());
    entry_ = static_cast<uint16_t>(sym.at("_Z12net_transacthhtR8ReplyRefb"));
    const uint16_t upcall = static_cast<uint16_t>(sym.at("rx_upcall"));
    cpu_ = CpuRunner::attach_to(m);

    ResidentBlock& rb = b();
    std::memset(&rb, 0, resident_block_size);
    std::memset(rb.unload.drive_map, drive_unmapped, drive_count);
    rb.unload.drive_map[drive_f] = server_drive_c;
    fill_tx_header(rb.tx_frame, pc_.server.mac(), pc_.pd.mac(), checksums);
    rb.pd_entry = m.vector(pc_.pd.int_no());
    m.mem.w16(FarPtr{static_cast<uint16_t>(upcall + upcall_segment_const_offset), psp_}, block_);

    CpuRegs x;
    x.ax = 0x0201; // access_type, class DIX
    x.bx = 0xFFFF;
    x.cx = 2;
    x.ds = block_;
    x.si = static_cast<uint16_t>(offsetof(ResidentBlock, tx_frame) + frm_type);
    x.es = psp_;
    x.di = upcall;
    x.ss = block_;
    x.sp = private_stack_top;
    m.interrupt(pc_.pd.int_no(), x);
    if (x.cf()) throw LabFault("the lab packet driver refused the handle");
}

// net_transact called the way compiled code calls it: func, drive and length
// in AL, DL, CX (junk above them), then the ReplyRef's near address and
// discovery pushed as 32-bit words, and a 32-bit near call. A thunk in the
// (unused) PSP makes the call, so that the machine's far call, which serves
// the packet driver and the receive upcall meanwhile, can run it:
//   PUSHL discovery, PUSHL &ref, CALLL net_transact, RETF.
// The ReplyRef lies on the private stack.
uint16_t ExchangeBed::transact_com(uint8_t func, uint16_t payload_len, bool discovery, ReplyRef& reply)
{
    Machine& m = pc_.machine;
    const uint16_t ref = private_stack_top - 8;
    const auto* base = reinterpret_cast<const uint8_t*>(&b());
    m.mem.w32(FarPtr{ref, block_}, reply.payload ? static_cast<uint32_t>(reply.payload - base) : no_payload);
    m.mem.w16(FarPtr{static_cast<uint16_t>(ref + 4), block_}, reply.status);
    const uint32_t flag = discovery ? 0x5A5A5A01 : 0x5A5A5A00; // only the low byte is the bool
    const uint8_t thunk[thunk_len] = {0x66,
                                      0x68,
                                      static_cast<uint8_t>(flag),
                                      static_cast<uint8_t>(flag >> 8),
                                      static_cast<uint8_t>(flag >> 16),
                                      static_cast<uint8_t>(flag >> 24),
                                      0x66,
                                      0x68,
                                      static_cast<uint8_t>(ref),
                                      static_cast<uint8_t>(ref >> 8),
                                      0,
                                      0,
                                      0x66,
                                      0xE8,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0xCB};
    std::vector<uint8_t> code(thunk, thunk + sizeof thunk);
    const uint32_t rel = static_cast<uint32_t>(entry_ - 18);
    for (int i = 0; i < 4; ++i) code[14 + i] = static_cast<uint8_t>(rel >> (8 * i));
    m.mem.write(FarPtr{0, psp_}, code.data(), code.size());

    CpuRunner& c = *cpu_;
    c.set_reg32(UC_X86_REG_EAX, 0x5A5A5A00 | func);
    c.set_reg32(UC_X86_REG_EDX, 0x5A5A5A00 | drive_f);
    c.set_reg32(UC_X86_REG_ECX, 0x5A5A0000 | payload_len);
    CpuRegs r;
    c.load_kept(r);
    r.ax = func;
    r.dx = drive_f;
    r.cx = payload_len;
    r.ds = r.es = r.ss = block_;
    r.sp = ref;
    r.flags = 0x0202;
    m.far_call(FarPtr{0, psp_}, r);
    fault_.clear();
    if (r.sp != ref) fault_ += " stack arguments not popped;";
    if (r.ds != block_) fault_ += " DS changed;";
    if (r.es != block_) fault_ += " ES not restored from DS;";
    if (r.flags & 0x0400) fault_ += " direction flag left set;";
    if (std::string k = c.kept_changed(); !k.empty()) fault_ += " registers not kept:" + k + ";";

    const uint32_t payload = m.mem.r32(FarPtr{ref, block_});
    reply.payload = payload == no_payload ? nullptr : base + payload;
    reply.status = m.mem.r16(FarPtr{static_cast<uint16_t>(ref + 4), block_});
    return r.ax;
}
