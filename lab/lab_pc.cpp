// The assembled lab PC; see lab_pc.h.
#include "lab/lab_pc.h"

LabPc::LabPc(const LabPcOptions& o)
    : dos(machine, o.dos), pd(machine, link.a(), o.pd_int, o.client_mac), server(link.b(), o.server_mac),
      polls_per_tick(o.polls_per_tick)
{
    machine.on_poll = [this](Machine&) { poll(); };
}

void LabPc::poll()
{
    // The clock moves first, so that the responder and the driver act at the
    // tick the waiting program reads when this poll returns.
    if (polls_per_tick && ++polls_ % polls_per_tick == 0) machine.advance_ticks();
    server.step();
    pd.poll();
    if (on_poll) on_poll(*this);
}

void LabPc::reset_clock(uint32_t ticks)
{
    machine.set_ticks(ticks);
    polls_ = 0;
}
