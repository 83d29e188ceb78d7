// The native receive upcall: what the real rx_upcall's few instructions do
// around the transport's two routines. It loads the data segment from the
// constant in its own code image (so it works on the block bind_handlers
// named, whoever calls it), answers the first call with ES:DI and the second
// with nothing, keeps the caller's DS, BX and flags, and returns far.
#include "platform/host/entries.h"
#include "platform/host/host_context.h"
#include "state/resident_block.h"
#include "transport/exchange.h"

void host_rx_upcall(Machine& m, CpuRegs& r)
{
    FarPtr image{r.ip, r.cs};
    uint16_t seg = m.mem.r16(far_add(image, upcall_segment_const_offset));
    if (seg == 0) throw LabFault("rx_upcall called before its segment constant was set");
    HostContext c = host_ctx();
    c.machine = &m;
    c.data_seg = seg;
    c.code_seg = r.cs;
    c.stack_seg = r.ss;
    c.stack_ptr = r.sp;
    {
        HostScope scope(c);
        if (r.ax == 0) {
            FarPtr buf = rx_upcall_offer(r.cx);
            r.es = buf.seg;
            r.di = buf.off;
        } else {
            rx_upcall_done();
        }
    }
    m.retf(r);
}
