// Default INT 2Fh handler; see dos_multiplex.h.
#include "lab/dos_multiplex.h"

namespace {
constexpr uint8_t mux_redirector = 0x11;
constexpr uint8_t mux_install_check = 0x00;
}

DosMultiplex::DosMultiplex(Machine& m)
{
    handler_ = m.install_native([this](Machine& mm, CpuRegs& r) { serve(mm, r); }, "dos int 2fh");
    m.set_vector(0x2F, handler_);
}

void DosMultiplex::serve(Machine& m, CpuRegs& r)
{
    ++calls_;
    if (r.ah() == mux_redirector && r.al() == mux_install_check) {
        if (answer_1100) r.ax = *answer_1100;
    } else if (r.al() == mux_install_check) {
        auto it = owners_.find(r.ah());
        if (it != owners_.end()) {
            r.set_al(it->second.al);
            r.bx = it->second.bx;
            r.cx = it->second.cx;
        }
    }
    m.iret(r);
}
