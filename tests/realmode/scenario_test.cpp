// One table of DOS sessions, run on both builds of the program: the native
// build (the program's sources compiled for the lab) and the real
// VARDEL.COM on the lab's CPU emulator, each on the MS-DOS and the FreeDOS
// flavour of the lab DOS, against corvane in this process on a share of
// its own. Every step says whether DOS must accept it and what the console
// must show; afterwards the share on the host is checked, and the two
// builds' transcripts must be identical line for line (times masked).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "lab/shell/console.h"
#include "lab/shell/program_choice.h"
#include "lab/shell/session.h"
#include "lab/shell/shell.h"

namespace fs = std::filesystem;

namespace {

struct Step {
    std::string command;
    bool ok = true;      // DOS accepts the command
    std::string shows{}; // text the console must show for it
};

// The session: install, look, move files both ways, change the tree,
// refusals, unload.
const std::vector<Step>& session()
{
    static const std::vector<Step> steps = {
        // clang-format off
        {"VARDEL 02:5a:3c:81:e7:4d C-F D-G", true, "Vardel v0.8.2 installed (local MAC 02:00:00:11:22:33, pktdrvr at INT 60)"},
        {"DIR F:", true, "README   TXT"},
        {"TYPE F:\\README.TXT", true, "read me first"},
        {"TYPE G:\\OTHER.TXT", true, "the other drive"},
        {"COPY HOST:IN.BIN F:\\IN.BIN", true, "1 file(s) copied"},
        {"COPY F:\\IN.BIN HOST:BACK.BIN", true, "1 file(s) copied"},
        {"MD F:\\WORK", true},
        {"CD F:\\WORK", true},
        {"COPY F:\\README.TXT F:\\WORK\\COPY.TXT", true, "1 file(s) copied"},
        {"DIR F:\\WORK\\*.TXT", true, "COPY     TXT"},
        {"REN F:\\WORK\\COPY.TXT KEPT.TXT", true},
        {"ATTRIB +R F:\\WORK\\KEPT.TXT", true},
        {"DEL F:\\WORK\\KEPT.TXT", false, "Access denied"},
        {"ATTRIB -R F:\\WORK\\KEPT.TXT", true},
        {"DEL F:\\WORK\\KEPT.TXT", true},
        {"TYPE F:\\NOSUCH.TXT", false, "File not found"},
        {"CD F:\\", true},
        {"RD F:\\WORK", true},
        {"VARDEL 02:5a:3c:81:e7:4d C-H", false, "Vardel is already installed and cannot be loaded twice."},
        {"VARDEL /U", true, "Vardel unloaded successfully."},
        {"DIR F:", false, "Invalid drive"},
        // clang-format on
    };
    return steps;
}

// Runs the steps in the lab's shell on a new session of `so` with the given
// program ("native" or the path of VARDEL.COM); returns the console text
// with dates and times masked. `label` names the run in failures.
std::string run_steps(const SessionOptions& so, const std::string& program, const std::string& host_dir,
                      const std::vector<Step>& steps, const std::string& label)
{
    std::string err, note;
    std::unique_ptr<Session> s = Session::open(so, err);
    EXPECT_TRUE(s) << err;
    if (!s) return {};
    std::unique_ptr<DosProgram> prog =
        program == "native" ? choose_program("native", note, err) : com_program(program, err);
    EXPECT_TRUE(prog) << err;
    if (!prog) return {};
    Console out(nullptr);
    ShellOptions opt;
    opt.host_dir = host_dir;
    Shell sh(*s, *prog, out, opt);
    for (const Step& st : steps) {
        size_t before = out.text().size();
        out.line(sh.prompt() + st.command);
        bool ok = sh.execute(st.command);
        std::string shown = out.text().substr(before);
        EXPECT_EQ(ok, st.ok) << label << ": " << st.command << "\n" << shown;
        if (!st.shows.empty()) { EXPECT_NE(shown.find(st.shows), std::string::npos) << label << ": " << shown; }
    }
    return std::regex_replace(out.text(), std::regex(R"(\d\d-\d\d-\d\d +\d+:\d\d[ap])"), "DATE TIME");
}

struct Variant {
    const char* program; // "native" or the path of VARDEL.COM
    DosFlavour flavour;
    const char* name;
};

std::string run_session(const Variant& v, const fs::path& root)
{
    fs::create_directories(root / "share");
    fs::create_directories(root / "other");
    fs::create_directories(root / "host");
    std::ofstream(root / "share" / "README.TXT") << "read me first\r\n";
    std::ofstream(root / "other" / "OTHER.TXT") << "the other drive\r\n";
    {
        std::ofstream in(root / "host" / "IN.BIN", std::ios::binary);
        for (int i = 0; i < 5000; ++i) in.put(static_cast<char>(i * 7 + (i >> 8)));
    }

    SessionOptions so;
    so.dos.flavour = v.flavour;
    so.shares = {{'C', (root / "share").string(), false}, {'D', (root / "other").string(), false}};
    std::string transcript = run_steps(so, v.program, (root / "host").string(), session(), v.name);
    // What the host share holds afterwards.
    EXPECT_TRUE(fs::exists(root / "share" / "IN.BIN"));
    EXPECT_FALSE(fs::exists(root / "share" / "WORK"));
    std::ifstream a(root / "host" / "IN.BIN", std::ios::binary), b(root / "host" / "BACK.BIN", std::ios::binary);
    std::stringstream sa, sb;
    sa << a.rdbuf();
    sb << b.rdbuf();
    EXPECT_EQ(sa.str(), sb.str()) << v.name << ": the file that went to F: and back differs";
    return transcript;
}

class Scenario : public ::testing::TestWithParam<DosFlavour> {};

// Fails on any difference between the builds: a handler, the entry, the
// exchange or the installer behaving otherwise in the real binary than in
// the native build, or either one breaking a step of the session.
TEST_P(Scenario, SameSessionOnBothBuilds)
{
    fs::path root = fs::temp_directory_path() /
        ("vardel-scenario-" + std::to_string(getpid()) + "-" + (GetParam() == DosFlavour::msdos ? "msdos" : "freedos"));
    fs::remove_all(root);
    std::string com = default_com_path();
    std::string native = run_session({"native", GetParam(), "native"}, root / "native");
    std::string real = run_session({com.c_str(), GetParam(), "VARDEL.COM"}, root / "com");
    std::istringstream n(native), c(real);
    std::string ln, lc;
    int line = 0;
    while (std::getline(n, ln)) {
        ++line;
        ASSERT_TRUE(std::getline(c, lc)) << "VARDEL.COM's transcript ends at line " << line;
        EXPECT_EQ(ln, lc) << "line " << line;
    }
    EXPECT_FALSE(std::getline(c, lc)) << "VARDEL.COM's transcript is longer";
    fs::remove_all(root);
}

// National names on F:: host files with accented and Turkish letters show
// in the DOS machine's code page, DOS names with such bytes make UTF-8 host
// names, and the lab's kernels upper-case names with their own tables (a
// lower-case letter typed finds the capital's file), on both builds.
struct NationalRun {
    const char* name;
    DosFlavour flavour;
    const lab::KernelUpcase* national;
    std::vector<std::pair<std::string, std::string>> host_files; // UTF-8 name, content
    std::vector<Step> steps;
    std::vector<std::pair<std::string, std::string>> host_after; // UTF-8 name, content
    std::vector<std::string> host_gone;
};

const std::vector<NationalRun>& national_runs()
{
    static const std::vector<NationalRun> runs = {
        // clang-format off
        {"freedos437", DosFlavour::freedos, nullptr,
         {{"café.txt", "cafe\r\n"}, {"Ärger.txt", "aerger\r\n"}, {"über.txt", "ueber\r\n"}, {"RÉSUMÉ.DOC", "cv\r\n"}},
         {
             {"VARDEL 02:5a:3c:81:e7:4d C-F", true},
             {"DIR F:", true, "CAF\x90     TXT"},
             {"DIR F:", true, "\x8eRGER    TXT"},
             {"DIR F:", true, "\x9a" "BER     TXT"},
             {"DIR F:", true, "R\x90SUM\x90   DOC"},
             {"TYPE F:\\CAF\x90.TXT", true, "cafe"},
             // FreeDOS's table makes a lower-case e acute a plain E, as on its FAT.
             {"TYPE F:\\caf\x82.txt", false, "File not found"},
             {"TYPE F:\\\x84rger.txt", true, "aerger"},
             {"TYPE F:\\\x81" "ber.txt", true, "ueber"},
             {"COPY F:\\R\x90SUM\x90.DOC HOST:CV.DOC", true, "1 file(s) copied"},
             {"COPY HOST:NU.TXT F:\\N\x9a.TXT", true, "1 file(s) copied"},
             {"COPY F:\\n\x81.txt HOST:BACK.TXT", true, "1 file(s) copied"},
             {"MD F:\\\x8e" "DIR", true},
             {"CD F:\\\x8e" "DIR", true},
             {"COPY F:\\\x9a" "BER.TXT F:\\\x8e" "DIR\\\x94L.TXT", true, "1 file(s) copied"},
             {"REN F:\\\x8e" "DIR\\\x94L.TXT \x99L2.TXT", true},
             {"DIR F:\\\x8e" "DIR", true, "\x99L2      TXT"},
             {"DEL F:\\\x8e" "DIR\\\x99L2.TXT", true},
             {"CD F:\\", true},
             {"RD F:\\\x8e" "DIR", true},
             {"VARDEL /U", true, "Vardel unloaded successfully."},
         },
         {{"NÜ.TXT", "from the host\r\n"}, {"über.txt", "ueber\r\n"}},
         {"ÄDIR"}},
        {"msdos857", DosFlavour::msdos7, &lab::upcase_msdos8_857,
         {{"ğıda.txt", "food\r\n"}, {"şişe.txt", "bottle\r\n"}, {"İzmir.txt", "city\r\n"}, {"çöp.txt", "bin\r\n"},
          {"üzüm.txt", "grape\r\n"}},
         {
             {"VARDEL 02:5a:3c:81:e7:4d C-F", true},
             {"DIR F:", true, "\xa6IDA     TXT"},
             {"DIR F:", true, "\x9eI\x9e" "E     TXT"},
             {"DIR F:", true, "\x98ZMIR    TXT"},
             {"DIR F:", true, "\x80\x99P      TXT"},
             {"DIR F:", true, "\x9aZ\x9aM     TXT"},
             // Lower-case letters typed: 857's table gives their capitals,
             // and the dotless i its I.
             {"TYPE F:\\\xa7\x8d" "da.txt", true, "food"},
             {"TYPE F:\\\x9fi\x9f" "e.txt", true, "bottle"},
             {"TYPE F:\\\x98zmir.txt", true, "city"},
             {"TYPE F:\\\x87\x94p.txt", true, "bin"},
             {"COPY HOST:NU.TXT F:\\\x9e\x80.TXT", true, "1 file(s) copied"},
             // MS-DOS sends 05h for a first byte E5h (O tilde in 857).
             {"COPY HOST:NU.TXT F:\\\xe5.TXT", true, "1 file(s) copied"},
             {"DIR F:\\\xe5.TXT", true, "\xe5        TXT"},
             {"TYPE F:\\\xe4.TXT", true, "from the host"},
             {"COPY F:\\\x9f\x87.txt HOST:BACK.TXT", true, "1 file(s) copied"},
             {"MD F:\\\xa6" "DIR", true},
             {"CD F:\\\xa7" "dir", true},
             {"COPY F:\\\x9aZ\x9aM.TXT F:\\\xa6" "DIR\\\x98.TXT", true, "1 file(s) copied"},
             {"REN F:\\\xa6" "DIR\\\x98.TXT I.TXT", true},
             {"DEL F:\\\xa6" "DIR\\I.TXT", true},
             {"CD F:\\", true},
             {"RD F:\\\xa6" "DIR", true},
             {"VARDEL /U", true, "Vardel unloaded successfully."},
         },
         {{"ŞÇ.TXT", "from the host\r\n"}, {"Õ.TXT", "from the host\r\n"}, {"üzüm.txt", "grape\r\n"}},
         {"ĞDIR"}},
        // clang-format on
    };
    return runs;
}

std::string run_national(const NationalRun& run, const char* program, const fs::path& root)
{
    fs::create_directories(root / "share");
    fs::create_directories(root / "host");
    for (const auto& [name, content] : run.host_files) std::ofstream(root / "share" / name) << content;
    std::ofstream(root / "host" / "NU.TXT") << "from the host\r\n";
    SessionOptions so;
    so.dos.flavour = run.flavour;
    so.dos.national = run.national;
    so.shares = {{'C', (root / "share").string(), false}};
    std::string transcript =
        run_steps(so, program, (root / "host").string(), run.steps, std::string(run.name) + " " + program);
    for (const auto& [name, content] : run.host_after) {
        std::ifstream f(root / "share" / name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        EXPECT_EQ(ss.str(), content) << run.name << " " << program << ": host file " << name;
    }
    for (const std::string& name : run.host_gone)
        EXPECT_FALSE(fs::exists(root / "share" / name)) << run.name << " " << program << ": " << name;
    std::ifstream back(root / "host" / "BACK.TXT", std::ios::binary);
    std::stringstream sb;
    sb << back.rdbuf();
    EXPECT_EQ(sb.str(), "from the host\r\n") << run.name << " " << program << ": the copy back differs";
    return transcript;
}

class NationalScenario : public ::testing::TestWithParam<size_t> {};

TEST_P(NationalScenario, NamesInTheMachinesCodePageOnBothBuilds)
{
    const NationalRun& run = national_runs()[GetParam()];
    fs::path root = fs::temp_directory_path() / ("vardel-national-" + std::to_string(getpid()) + "-" + run.name);
    fs::remove_all(root);
    std::string com = default_com_path();
    std::string native = run_national(run, "native", root / "native");
    std::string real = run_national(run, com.c_str(), root / "com");
    EXPECT_EQ(native, real) << "the builds' transcripts differ";
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Pages, NationalScenario, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<size_t>& i) { return national_runs()[i.param].name; });

// clang-format off
INSTANTIATE_TEST_SUITE_P(Flavours, Scenario, ::testing::Values(DosFlavour::msdos, DosFlavour::freedos),
                         [](const ::testing::TestParamInfo<DosFlavour>& i) {
                             return std::string(i.param == DosFlavour::msdos ? "msdos" : "freedos");
                             // clang-format on
                         });

} // namespace
