// Runs a real DOS .COM program (VARDEL.COM) on the lab PC's CPU. The lab DOS
// creates the process as EXEC does (environment, the largest free block, PSP
// with the command tail); the loader copies the file's bytes to PSP:0100h
// and starts it with CS = DS = ES = SS = PSP and SP = FFFEh over a zero word,
// the state DOS hands a .COM program. The program ends through INT 21h
// AH=4Ch or AH=31h, which the lab DOS turns into ProcessEnd.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lab/cpu_runner.h"
#include "lab/dos_kernel.h"

struct ComOutcome {
    uint8_t exit_code = 0;
    bool resident = false;
    uint16_t kept_paras = 0; // AH=31h's DX
    uint16_t psp = 0;
    uint16_t data_seg = 0; // DS when the program ended (the block, after relocation)
};

// The bytes of a file; throws LabFault when it cannot be read.
std::vector<uint8_t> com_read_file(const std::string& path);

// Run-time options of one run.
struct ComRunOptions {
    std::string program_path = "C:\\VARDEL.COM";
    // Called with the PSP once guest code reaches main_offset (the main
    // routine: the start-up has shrunk the block and set up the data area).
    std::function<void(uint16_t psp)> before_main;
    uint16_t main_offset = 0;
};

// args is the command tail as typed after the program name.
ComOutcome com_run_program(DosKernel& dos, CpuRunner& cpu, const std::vector<uint8_t>& image, const std::string& args,
                           const ComRunOptions& opt = {});

// The symbol list written next to VARDEL.COM at build time (nm output):
// name -> address (code offsets in the PSP segment, data offsets in the
// data segment). Throws LabFault when it cannot be read.
std::map<std::string, uint32_t> com_read_symbols(const std::string& path);

// VARDEL.COM and VARDEL.SYM as the build leaves them: next to the running
// test or benchmark program (the build directory).
std::string com_build_file(const std::string& name);
