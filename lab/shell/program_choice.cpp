// Choosing the build; see program_choice.h.
#include "lab/shell/program_choice.h"

#include <unistd.h>

#include <filesystem>

// Picks the program by honouring an explicit request first and trying the binary beside the
// running executable second. A named file that cannot be used yields null and an error for the
// caller, whereas a failure of the default becomes a note and ends in the native build.
std::string default_com_path()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "VARDEL.COM";
    return (exe.parent_path() / "VARDEL.COM").string();
}

std::unique_ptr<DosProgram> choose_program(const std::string& request, std::string& note, std::string& error)
{
    if (request == "native") return native_program();
    if (!request.empty()) return com_program(request, error);
    std::string path = default_com_path();
    if (access(path.c_str(), R_OK) != 0) {
        note = "(" + path + " not found; running the native build of VARDEL)";
        return native_program();
    }
    // Kept apart from error, since falling back is not a failure.
    std::string why;
    if (auto p = com_program(path, why)) return p;
    note = "(cannot run " + path + " under the CPU emulator: " + why + "; running the native build of VARDEL)";
    return native_program();
}
