// HOST: names on the lab PC's prompt: matched as a DOS user expects (any
// letter case, either slash) and kept inside the host directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "e2e_support.h"
#include "lab/shell/host_paths.h"

namespace {

struct HostCase {
    const char* name;    // the case's name in the test list
    const char* typed;   // what follows HOST:
    const char* lands;   // the path beneath the host directory ("" when refused)
    const char* catches; // the fault it would catch
};

const HostCase host_cases[] = {
    // clang-format off
    {"ExactName", "notes.txt", "notes.txt", "an exact name not found"},
    {"OtherCase", "NOTES.TXT", "notes.txt", "HOST: names matched case-sensitively"},
    {"OtherCaseInSubdir", "SUB\\DATA.TXT", "Sub/Data.txt", "backslashes or directory names matched literally"},
    {"ExactBeatsOtherCase", "Both.txt", "Both.txt", "a case variant chosen over the exact name"},
    {"NewFileKeepsItsName", "Sub/NEW.TXT", "Sub/NEW.TXT", "a new name changed on the way"},
    {"DotDotInside", "Sub/../notes.txt", "notes.txt", "a harmless .. refused"},
    {"TheDirectoryItself", "", "", "HOST: alone not naming the host directory"},
    {"Absolute", "/etc/passwd.x", nullptr, "an absolute name writing outside the host directory"},
    {"AbsoluteBackslash", "\\etc\\passwd.x", nullptr, "a DOS-style absolute name escaping"},
    {"DotDotOut", "../outside.txt", nullptr, ".. above the host directory"},
    {"DotDotDeepOut", "Sub/../../outside.txt", nullptr, ".. climbing out through a subdirectory"},
    {"SymlinkOut", "escape/passwd", nullptr, "a symbolic link leading out of the host directory"},
    {"SymlinkFileOut", "link.txt", nullptr, "a symbolic link to a file outside"},
    // clang-format on
};

class HostNames : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostNames, ResolveBeneathTheHostDirectory)
{
    const HostCase& c = GetParam();
    SCOPED_TRACE(std::string("would catch: ") + c.catches);
    Scratch dir;
    namespace fs = std::filesystem;
    const std::string top = dir.host();
    fs::create_directories(top + "/Sub");
    for (const char* f : {"/notes.txt", "/Sub/Data.txt", "/Both.txt", "/both.TXT"}) std::ofstream(top + f) << "x";
    fs::create_directory_symlink("/etc", top + "/escape");
    fs::create_symlink(dir.root() + "/outside.txt", top + "/link.txt");

    HostPath p = resolve_host_path(top, c.typed);
    if (!c.lands) {
        EXPECT_FALSE(p.ok) << "accepted as " << p.path;
        EXPECT_NE(p.error.find("Access denied"), std::string::npos) << p.error;
        return;
    }
    ASSERT_TRUE(p.ok) << p.error;
    const fs::path want = *c.lands ? fs::path(top) / c.lands : fs::path(top);
    EXPECT_EQ(fs::path(p.path).lexically_normal(), want.lexically_normal());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, HostNames, ::testing::ValuesIn(host_cases),
                         [](const ::testing::TestParamInfo<HostCase>& i) { return std::string(i.param.name); });
// clang-format on

} // namespace
