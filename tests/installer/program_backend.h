// How the installer tests run the program: one small interface, so that the
// same tables of cases run against every build of the DOS program. The
// native backend calls the program's main routine through the lab's native
// loader; a backend for the real VARDEL.COM runs it under the CPU emulator.
// Everything a test checks afterwards (IVT, CDS, memory arena, packet
// driver handles, frames on the link) it reads from the LabPc itself, which
// both backends share.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lab/lab_pc.h"
#include "tests/builds.h"

struct ProgramRun {
    int exit_code = -1;
    bool resident = false;   // ended through keep-process
    uint16_t kept_paras = 0; // paragraphs keep-process was asked to keep
    uint16_t psp = 0;        // the run's PSP segment
    std::string output;      // everything printed during the run
};

class ProgramBackend {
public:
    virtual ~ProgramBackend() = default;
    virtual const char* name() const = 0;

    // Runs the program with this command tail ("02:5a:3c:81:e7:4d C-F /q").
    // before_main, if given, runs once the program is loaded and its
    // start-up has shrunk its block, just before the main routine starts.
    virtual ProgramRun run(LabPc& pc, const std::string& args,
                           const std::function<void(uint16_t psp)>& before_main = {}) = 0;

    // The build's layout: offsets of the two entry points in the program's
    // code segment (PSP segment) and the bytes of resident code.
    virtual uint16_t redir_entry_offset() const = 0;
    virtual uint16_t rx_upcall_offset() const = 0;
    virtual uint16_t resident_code_bytes() const = 0;
};

// The backend of a build (tests/builds.h): native, or the real VARDEL.COM.
ProgramBackend& program_backend(Build build);
