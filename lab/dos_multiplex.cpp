// Default INT 2Fh handler; see dos_multiplex.h.
#include "lab/dos_multiplex.h"

#include "redirector/subfn.h"

DosMultiplex::DosMultiplex(Machine& m)
{
    handler_ = m.install_native([this](Machine& mm, CpuRegs& r) { serve(mm, r); }, "dos int 2fh");
    m.set_vector(0x2F, handler_);
}

void DosMultiplex::serve(Machine& m, CpuRegs& r)
{
    ++calls_;
    // Tested before the owners, so an owner registered under the redirector's id is not consulted
    // for this call. Without a configured answer, AX goes back unchanged.
    if (r.ah() == redir_ah && r.al() == sub_install_check) {
        if (answer_1100) r.ax = *answer_1100;
    } else if (r.al() == mux_fn_check) {
        auto it = owners_.find(r.ah());
        // An id without an owner keeps its registers, which the caller reads as not installed.
        if (it != owners_.end()) {
            r.set_al(it->second.al);
            r.bx = it->second.bx;
            r.cx = it->second.cx;
        }
    }
    m.iret(r);
}
