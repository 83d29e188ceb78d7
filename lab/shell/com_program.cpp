// The real VARDEL.COM as the shell's VARDEL. Running it needs a loader that
// places a .COM image in the lab DOS and starts it under the CPU emulator;
// until the lab has one, the program is refused with that reason.
#include "lab/shell/program_choice.h"

std::unique_ptr<DosProgram> com_program(const std::string&, std::string& error)
{
    error = "the lab has no loader for .COM programs yet";
    return nullptr;
}
