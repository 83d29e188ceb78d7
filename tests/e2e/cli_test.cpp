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

LabRun run_lab(const std::string& args)
{
    LabRun r;
    std::string cmd = std::string(VARDEL_LAB_BIN) + " " + args + " 2>&1";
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
    for (const char* want : {"C:\\>VARDEL :: C-F", "Vardel v0.8.2 installed (local MAC ", " F: -> [C:] on ",
                             "C:\\>DIR F:", " Directory of F:\\", "1 file(s) copied", "C:\\>VARDEL /U",
                             "Vardel unloaded successfully.", "byte for byte equal"})
        EXPECT_NE(r.out.find(want), std::string::npos) << "missing: " << want << "\n" << r.out;
}

// Would catch the command-line options not reaching the session: the
// server given with --udp, the commands given with -c, the exit code.
TEST(LabCli, CommandsAgainstUdpServer)
{
    Scratch dir;
    { std::ofstream(dir.host() + "/a.txt") << "hello from the host\r\n"; }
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

} // namespace
