// The native INT 2Fh entry: what the real redir_entry's instructions do
// around the redirector's sorting and serving, on the lab machine's
// registers and stack. It saves the caller's register record on the
// caller's stack exactly as PUSHA, PUSH DS, PUSH ES leave it, loads the data
// segment from the constant in its own code image (so it serves the block
// bind_handlers named), stores stack_param_word, and sorts the call. An
// answered call returns with the record's registers; a served one runs on
// the private stack inside the block, with the caller's SS:SP kept in
// saved_caller_ss/sp; a call passed on reaches prev_int2f with every
// register, the flags (IF and TF cleared, as INT leaves them) and the stack
// exactly as the caller left them.
#include "platform/host/entries.h"
#include "platform/host/host_context.h"
#include "platform/platform.h"
#include "redirector/entry.h"
#include "state/resident_block.h"

namespace {

// Offset of the caller's FLAGS and of the stack word above them, from the
// SP at entry (which points at the interrupt frame's IP).
constexpr uint16_t frame_flags = 4;
constexpr uint16_t frame_above = 6;

void save_record(Machine& m, CpuRegs& r)
{
    const uint16_t sp0 = r.sp;
    for (uint16_t v : {r.ax, r.cx, r.dx, r.bx, sp0, r.bp, r.si, r.di}) m.push(r, v); // PUSHA
    m.push(r, r.ds);
    m.push(r, r.es);
}

// POP ES, POP DS, POPA: the SP word of the record is skipped, as POPA does.
void restore_record(Machine& m, CpuRegs& r)
{
    r.es = m.pop(r);
    r.ds = m.pop(r);
    r.di = m.pop(r);
    r.si = m.pop(r);
    r.bp = m.pop(r);
    m.pop(r);
    r.bx = m.pop(r);
    r.dx = m.pop(r);
    r.cx = m.pop(r);
    r.ax = m.pop(r);
}

} // namespace

void host_redir_entry(Machine& m, CpuRegs& r)
{
    FarPtr image{r.ip, r.cs};
    const uint16_t seg = m.mem.r16(far_add(image, entry_segment_const_offset));
    if (seg == 0) throw LabFault("redir_entry called before its segment constant was set");
    const uint16_t sp0 = r.sp;
    save_record(m, r);
    const FarPtr rec{r.sp, r.ss};

    HostContext c = host_ctx();
    c.machine = &m;
    c.data_seg = seg;
    c.code_seg = r.cs;
    c.stack_seg = r.ss;
    c.stack_ptr = r.sp;
    // The interrupt return gives the caller its own interrupt flag back.
    const bool caller_if = m.interrupts_enabled;
    EntryAction action;
    FarPtr prev{};
    {
        HostScope scope(c);
        ResidentBlock& b = rb();
        b.stack_param_word = m.mem.r16(FarPtr{static_cast<uint16_t>(sp0 + frame_above), r.ss});
        action = redir_sort(rec);
        if (action == EntryAction::serve) {
            m.interrupts_enabled = false; // cli around the switch
            b.saved_caller_ss = r.ss;
            b.saved_caller_sp = r.sp;
            HostContext priv = c;
            priv.stack_seg = seg;
            priv.stack_ptr = private_stack_top;
            m.interrupts_enabled = true;
            {
                HostScope on_private(priv);
                redir_serve(rec);
            }
            m.interrupts_enabled = false;
            r.ss = rb().saved_caller_ss;
            r.sp = rb().saved_caller_sp;
            m.interrupts_enabled = true;
        }
        m.interrupts_enabled = caller_if;
        prev = far_ptr(b.unload.prev_int2f_seg, b.unload.prev_int2f_off);
    }

    restore_record(m, r);
    if (action != EntryAction::pass_on) {
        m.iret(r);
        return;
    }
    // chain_to_prev: the caller's interrupt frame is on top again.
    r.flags =
        static_cast<uint16_t>(m.mem.r16(FarPtr{static_cast<uint16_t>(sp0 + frame_flags), r.ss}) & ~(flag_if | flag_tf));
    m.jump(r, prev);
}
