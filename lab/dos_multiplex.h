// The default INT 2Fh handler of the lab's DOS: the end of every INT 2Fh
// chain. It answers for the multiplex ids of foreign programs the test
// configures (the install check AL=00h gets their AL, BX and CX words), and
// the network redirector installation check AX=1100h with a configurable AX.
// Every other call returns with the registers as they came.
#pragma once
#include <cstdint>
#include <map>
#include <optional>

#include "lab/machine.h"

struct MuxOwner {
    uint8_t al = 0xFF; // answer to the install check; FFh = installed
    uint16_t bx = 0;
    uint16_t cx = 0;
};

class DosMultiplex {
public:
    explicit DosMultiplex(Machine& m);

    void set_owner(uint8_t id, MuxOwner o) { owners_[id] = o; }
    void clear_owner(uint8_t id) { owners_.erase(id); }
    // Answer to AX=1100h; unset leaves AX as it came (AL=00h: a redirector
    // may be installed). 0001h forbids installation.
    std::optional<uint16_t> answer_1100;

    FarPtr handler() const { return handler_; }
    uint32_t calls() const { return calls_; }

private:
    void serve(Machine& m, CpuRegs& r);

    std::map<uint8_t, MuxOwner> owners_;
    FarPtr handler_{};
    uint32_t calls_ = 0;
};
