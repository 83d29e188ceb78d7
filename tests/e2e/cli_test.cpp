// vardel-lab as a user runs it: the demo that "make demo" runs, and -c
// commands against a corvane process given with --udp. Each checks the exit
// code and the transcript a user reads.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "corvane_process.h"
#include "e2e_support.h"

namespace {

struct LabRun {
    int status = -1;
    std::string out;
};

// vardel-lab with these arguments, started in `cwd` when given.
LabRun run_lab(const std::string& args, const std::string& cwd = "")
{
    LabRun r;
    std::string cmd = std::string(VARDEL_LAB_BIN) + " " + args + " 2>&1";
    if (!cwd.empty()) cmd = "cd '" + cwd + "' && " + cmd;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Would catch a demo that no longer runs through: a failed step, a lost
// file, or a missing part of the transcript.
TEST(LabCli, DemoRunsThrough)
{
    LabRun r = run_lab("--demo");
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* want :
         {"C:\\>VARDEL :: C-F", "Vardel v0.8.2 installed (local MAC ", " F: -> [C:] on ",
          "C:\\>DIR F:", " Directory of F:\\", "1 file(s) copied", "C:\\>VARDEL /U", "Vardel unloaded successfully.",
          "byte for byte equal", "is removed as the lab exits; \"vardel-lab --demo --keep\" keeps it."})
        EXPECT_NE(r.out.find(want), std::string::npos) << "missing: " << want << "\n" << r.out;
}

// Would catch the command-line options not reaching the session: the
// server given with --udp, the commands given with -c, the exit code.
TEST(LabCli, CommandsAgainstUdpServer)
{
    Scratch dir;
    {
        std::ofstream(dir.host() + "/a.txt") << "hello from the host\r\n";
    }
    CorvaneProcess server = CorvaneProcess::udp({"D=" + dir.share()});
    ASSERT_TRUE(server.running()) << server.log();
    LabRun ok = run_lab("--native --sim-time --udp " + server.address() + " --host-dir " + dir.host() +
                        " -c 'VARDEL :: D-G /q; COPY HOST:a.txt G:\\A.TXT; TYPE G:\\A.TXT; VARDEL /U /Q'");
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("hello from the host"), std::string::npos) << ok.out;
    EXPECT_EQ(ok.out.find("Vardel v0.8.2 installed"), std::string::npos) << "/q printed the report";
    EXPECT_EQ(read_file(dir.share() + "/A.TXT"), "hello from the host\r\n");

    LabRun bad = run_lab("--native --sim-time --udp " + server.address() + " -c 'VARDEL :: D-G; TYPE G:\\NONE.TXT'");
    EXPECT_EQ(bad.status, 1) << "a failed command must fail the run\n" << bad.out;
    EXPECT_NE(bad.out.find("File not found"), std::string::npos) << bad.out;
}

// Would catch HOST: starting anywhere but where --help says (the current
// directory, or --host-dir, "." included), names matched case-sensitively,
// and a HOST: name that writes outside the host directory.
TEST(LabCli, HostPathsStartInTheCurrentDirectory)
{
    Scratch dir;
    {
        std::ofstream(dir.host() + "/notes.txt") << "notes from the host\r\n";
    }
    LabRun readme = run_lab("--native -c 'VARDEL :: C-F; COPY HOST:notes.txt F:\\; DIR F:'", dir.host());
    EXPECT_EQ(readme.status, 0) << readme.out;
    EXPECT_NE(readme.out.find("NOTES    TXT"), std::string::npos) << readme.out;

    LabRun dot = run_lab("--native --host-dir . -c 'VARDEL :: C-F /q; COPY HOST:NOTES.TXT F:\\N.TXT; TYPE F:\\N.TXT'",
                         dir.host());
    EXPECT_EQ(dot.status, 0) << dot.out;
    EXPECT_NE(dot.out.find("notes from the host"), std::string::npos) << dot.out;

    LabRun out =
        run_lab("--native --host-dir . -c 'VARDEL :: C-F /q; COPY F:\\README.TXT HOST:../escaped.txt'", dir.host());
    EXPECT_EQ(out.status, 1) << out.out;
    EXPECT_NE(out.out.find("Access denied - HOST:../escaped.txt"), std::string::npos) << out.out;
    EXPECT_FALSE(exists(dir.root() + "/escaped.txt"));
}

// Would catch ECHO OFF printed instead of obeyed, '@' lines shown, and no
// way to put a ';' into a command given with -c.
TEST(LabCli, EchoOffAndEscapedSemicolon)
{
    LabRun r = run_lab("--native -c '@ECHO OFF; ECHO a;;b; VER; ECHO'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("a;b\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("MS-DOS Version"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ECHO is off"), std::string::npos) << r.out;
    for (const char* hidden : {"OFF\n", "C:\\>"})
        EXPECT_EQ(r.out.find(hidden), std::string::npos) << hidden << "\n" << r.out;
}

// Would catch the interactive prompt ending with 0 after a failed command
// (the exit code is 1 when any command failed, on a terminal as in a script).
TEST(LabCli, InteractivePromptExitCode)
{
    if (system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs script(1) for a terminal";
    const std::string lab = std::string("script -qec \"") + VARDEL_LAB_BIN + " --native\" /dev/null";
    struct Case {
        const char* input;
        int status;
    };
    for (Case c : {Case{"DIR X:\\nEXIT\\n", 1}, Case{"VER\\nEXIT\\n", 0}}) {
        std::string cmd = std::string("printf '") + c.input + "' | " + lab + " >/dev/null 2>&1";
        int st = system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, c.status) << c.input;
    }
}

} // namespace
