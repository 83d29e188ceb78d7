// The native build's view of "the CPU state" the DOS program runs with: which
// lab machine it runs on, its current data segment (what rb() addresses),
// its code segment, and the stack its software interrupts push their frames
// on. The native loader sets it up for the program's main routine; each
// interrupt-level entry point sets its own for the time it runs (data
// segment from its code image's constant) and restores the caller's after,
// just as the real handlers load and restore DS.
#pragma once
#include <cstdint>

#include "lab/machine.h"

struct HostContext {
    Machine* machine = nullptr;
    uint16_t data_seg = 0;
    uint16_t code_seg = 0; // the program's PSP: its image starts at code_seg:0100h
    uint16_t stack_seg = 0;
    uint16_t stack_ptr = 0;
    uint16_t text_off = 0; // scratch area in the code segment for texts DOS prints
    uint16_t text_size = 0;
};

HostContext& host_ctx();
// The machine of the running program; LabFault when no program runs.
Machine& host_machine();

// Makes c the current context for the scope's lifetime.
class HostScope {
public:
    explicit HostScope(const HostContext& c);
    ~HostScope();
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;

private:
    HostContext saved_;
};
