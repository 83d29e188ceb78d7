// The native program loader: runs a DOS program's main routine (built for
// the lab) as DOS and the program's start-up would run it. The lab DOS
// creates the process (environment, the largest free block, PSP with the
// command tail); the loader places the code image and the data area in that
// block, initialises the data area (subfn_table, cds_state, zeros), shrinks
// the block to the program's size as the start-up does, splits the command
// tail into arguments, and calls main on the program's own stack inside its
// data area. The program ends as DOS programs do (AH=4Ch after main returns
// or from plat_exit; AH=31h from plat_keep), and the lab DOS leaves memory as
// DOS would: freed, or the PSP block shrunk to the kept paragraphs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lab/dos_kernel.h"
#include "platform/host/host_context.h"

using HostMain = int (*)(int, char**);

struct HostOutcome {
    uint8_t exit_code = 0;
    bool resident = false;
    uint16_t kept_paras = 0; // AH=31h's DX
    uint16_t psp = 0;
    uint16_t data_seg = 0; // the data segment when the program ended (the block, after relocation)
};

constexpr char host_default_program[] = "C:\\VARDEL.COM";

// A loaded program whose context is current while the object lives: tests
// call the program's routines (rb(), net_transact, handlers) directly, or
// run a main routine. A program still running when the object goes ends
// as AH=4Ch would end it.
class HostProcess {
public:
    HostProcess(DosKernel& dos, const std::string& args = "", const std::string& program_path = host_default_program);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    uint16_t psp() const { return psp_; }
    bool ended() const { return ended_; }
    // Runs main with the start-up's argument split; returns how it ended.
    HostOutcome run(HostMain main);
    // Ends the program now through INT 21h AH=4Ch.
    HostOutcome exit(uint8_t code);

private:
    HostOutcome finish(const ProcessEnd& e);

    DosKernel& dos_;
    std::string path_, tail_;
    uint16_t psp_ = 0;
    bool ended_ = false;
    std::optional<HostScope> scope_;
};

// args is the command tail as typed after the program name, e.g.
// "02:5a:3c:81:e7:4d C-F /q".
HostOutcome host_run_program(DosKernel& dos, const std::string& args, HostMain main,
                             const std::string& program_path = host_default_program);

// The argument split of the start-up: words separated by blanks and tabs;
// double quotes group blanks into a word and are removed.
std::vector<std::string> host_split_args(const std::string& tail);
