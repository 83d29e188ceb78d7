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
#include <string>
#include <vector>

#include "lab/dos_kernel.h"

using HostMain = int (*)(int, char**);

struct HostOutcome {
    uint8_t exit_code = 0;
    bool resident = false;
    uint16_t kept_paras = 0; // AH=31h's DX
    uint16_t psp = 0;
    uint16_t data_seg = 0; // the data segment when the program ended (the block, after relocation)
};

constexpr char host_default_program[] = "C:\\VARDEL.COM";

// args is the command tail as typed after the program name, e.g.
// "02:5a:3c:81:e7:4d C-F /q".
HostOutcome host_run_program(DosKernel& dos, const std::string& args, HostMain main,
                             const std::string& program_path = host_default_program);

// The argument split of the start-up: words separated by blanks and tabs;
// double quotes group blanks into a word and are removed.
std::vector<std::string> host_split_args(const std::string& tail);
