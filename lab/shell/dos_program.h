// The DOS program the lab PC runs when the shell is asked for VARDEL: the
// native build (the DOS program's own sources compiled for the lab, served
// by the lab machine) or a real VARDEL.COM executed by the CPU emulator.
// Either way the program sees the same DOS, packet driver and memory, and
// its output goes to the same console.
#pragma once
#include <memory>
#include <string>

class Session;

struct ProgramRun {
    int exit_code = 0;
    bool resident = false;
};

class DosProgram {
public:
    virtual ~DosProgram() = default;
    // One line for the user: which build this is.
    virtual std::string describe() const = 0;
    // Runs the program with this command tail (as typed after its name).
    virtual ProgramRun run(Session& s, const std::string& tail) = 0;
};

std::unique_ptr<DosProgram> native_program();
