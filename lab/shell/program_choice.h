// Which VARDEL the lab PC runs: the native build, or a real VARDEL.COM
// under the CPU emulator. By default the real binary that the build puts
// next to vardel-lab, when the emulator can run it; otherwise the native
// build, and the note says why.
#pragma once
#include <memory>
#include <string>

#include "lab/shell/dos_program.h"

// request: "" (default), "native", or the path of a VARDEL.COM. Null with
// error set when an explicitly named file cannot be used; note is a line for
// the user when the default fell back to the native build.
std::unique_ptr<DosProgram> choose_program(const std::string& request, std::string& note, std::string& error);

// VARDEL.COM next to the running vardel-lab.
std::string default_com_path();

// The real binary under the CPU emulator; null with error set when the lab
// cannot run it.
std::unique_ptr<DosProgram> com_program(const std::string& path, std::string& error);
