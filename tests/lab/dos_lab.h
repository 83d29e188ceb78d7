// A machine with the lab DOS, and software interrupts issued from the test
// on the lab's scratch stack.
#pragma once
#include <gtest/gtest.h>

#include "lab/dos_kernel.h"
#include "lab/machine.h"

class DosLab : public ::testing::Test {
protected:
    explicit DosLab(DosConfig cfg = {}) : dos(m, std::move(cfg)) {}

    CpuRegs call(uint8_t vec, CpuRegs r)
    {
        r.ss = Machine::native_stack_seg;
        r.sp = Machine::native_stack_top;
        m.interrupt(vec, r);
        return r;
    }
    CpuRegs int21(uint16_t ax, CpuRegs r = {})
    {
        r.ax = ax;
        return call(0x21, r);
    }

    Machine m;
    DosKernel dos;
};
