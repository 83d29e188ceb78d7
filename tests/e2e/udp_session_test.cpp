// A DOS session on the lab PC against a corvane process over UDP loopback,
// on both builds of VARDEL: install with discovery, then the shell's
// commands, each checked on the console and in the host directory the
// server shares, then unload.
#include <fstream>
#include <functional>

#include "corvane_process.h"
#include "e2e_support.h"

namespace {

// One row of the session table. A row passes only if the command's outcome, the console text and
// the optional host check all agree.
struct Step {
    const char* command;
    // The expected outcome, not a requirement to succeed: the first DIR F: has false here and
    // passes because the command is refused with "Invalid drive".
    bool ok;
    const char* shows;                             // a text the console must show ("" for none)
    std::function<bool(const Scratch&)> host = {}; // what must hold on the host afterwards
    // Goes only into the failure trace and never decides a result.
    const char* catches = "";                      // the fault the step would catch
};

// The order of the rows matters, as each works on what earlier ones left behind. RD F:\WORK shows
// it: the first try fails because CD made WORK the current directory, the second, after CD F:\,
// because IN.TXT is still in it, and the third succeeds once DEL *.TXT has emptied it. A row added
// or moved must keep such states intact for those after it.
const std::vector<Step>& session_steps()
{
    // Built once and shared by later calls, so the returned reference stays valid. The host checks
    // capture nothing and take the Scratch as an argument, which lets one table serve runs with
    // different directories.
    static const std::vector<Step> steps = {
        // clang-format off
        {"DIR F:", false, "Invalid drive", {}, "a drive that works before VARDEL maps it"},
        {"VARDEL :: C-F", true, " F: -> [C:] on 02:5A:3C:81:E7:4D", {}, "discovery over UDP answered by corvane"},
        {"MD F:\\WORK", true, "", [](const Scratch& s) { return exists(s.share() + "/WORK"); }, "mkdir not reaching the host"},
        {"COPY HOST:in.txt F:\\WORK\\IN.TXT", true, "1 file(s) copied",
         [](const Scratch& s) { return read_file(s.share() + "/WORK/IN.TXT") == read_file(s.host() + "/in.txt"); },
         "create/write losing or changing bytes"},
        {"TYPE F:\\WORK\\IN.TXT", true, "line 2 of the test file", {}, "open/read of a server file"},
        {"CD F:\\WORK", true, "", {}, "chdir on the server drive"},
        {"COPY F:IN.TXT F:COPY.TXT", true, "1 file(s) copied",
         [](const Scratch& s) { return read_file(s.share() + "/WORK/COPY.TXT") == read_file(s.host() + "/in.txt"); },
         "paths relative to the drive's current directory, copy between DOS files"},
        {"REN F:\\WORK\\COPY.TXT MOVED.TXT", true, "",
         [](const Scratch& s) { return exists(s.share() + "/WORK/MOVED.TXT") && !exists(s.share() + "/WORK/COPY.TXT"); },
         "rename"},
        {"ATTRIB +R F:\\WORK\\MOVED.TXT", true, "", {}, "set attributes"},
        {"ATTRIB F:\\WORK\\MOVED.TXT", true, "A      R    F:\\WORK\\MOVED.TXT", {}, "read-only bit lost on the server"},
        {"DEL F:\\WORK\\MOVED.TXT", false, "Access denied",
         [](const Scratch& s) { return exists(s.share() + "/WORK/MOVED.TXT"); }, "deleting a read-only file"},
        {"ATTRIB -R F:\\WORK\\MOVED.TXT", true, "", {}, "clearing the read-only bit"},
        {"DEL F:\\WORK\\MOVED.TXT", true, "", [](const Scratch& s) { return !exists(s.share() + "/WORK/MOVED.TXT"); },
         "delete"},
        {"DIR F:\\WORK", true, "IN       TXT", {}, "find first/next in a subdirectory"},
        {"COPY F:\\WORK\\IN.TXT HOST:out.txt", true, "1 file(s) copied",
         [](const Scratch& s) { return read_file(s.host() + "/out.txt") == read_file(s.host() + "/in.txt"); },
         "copy from the DOS drive to the host"},
        {"RD F:\\WORK", false, "Attempt to remove current directory", {}, "removing the drive's current directory"},
        {"CD F:\\", true, "", {}, "chdir back to the root"},
        {"RD F:\\WORK", false, "directory not empty", {}, "removing a directory that holds a file"},
        {"DEL F:\\WORK\\*.TXT", true, "", [](const Scratch& s) { return !exists(s.share() + "/WORK/IN.TXT"); },
         "delete with a wildcard"},
        {"RD F:\\WORK", true, "", [](const Scratch& s) { return !exists(s.share() + "/WORK"); }, "rmdir"},
        {"VARDEL /U", true, "Vardel unloaded successfully.", {}, "unload"},
        {"DIR F:", false, "Invalid drive", {}, "a drive still mapped after unload"},
        // clang-format on
    };
    return steps;
}

class UdpSession : public BuildTest {
public:
    using BuildTest::BuildTest;
};

BUILD_TEST_F(UdpSession, CommandTableAgainstCorvaneProcess)
{
    if (std::string why = build_unavailable(build()); !why.empty()) { GTEST_SKIP() << why; }
    // Declared before the server and the PC, so it is destroyed after both.
    Scratch dir;
    {
        // The inner scope closes the stream, so the bytes are in the file before COPY HOST:in.txt
        // reads it. Binary mode keeps the CR LF pairs as written.
        std::ofstream f(dir.host() + "/in.txt", std::ios::binary);
        f << "line 1 of the test file\r\nline 2 of the test file\r\n";
    }
    CorvaneProcess server = CorvaneProcess::udp({"C=" + dir.share()});
    ASSERT_TRUE(server.running()) << server.log();
    // The server must exist first, since the client's options are made from its address.
    LabUnderTest pc(udp_options(server.address()), build(), dir.host());
    ASSERT_TRUE(pc.ready());
    // The checks inside are EXPECTs, so the session goes on after a failed step and later failures
    // may only follow from the first.
    for (const Step& s : session_steps()) {
        SCOPED_TRACE(std::string(s.command) + " (would catch: " + s.catches + ")");
        bool ok = false;
        std::string out = pc.run(s.command, ok);
        EXPECT_EQ(ok, s.ok) << out;
        // An empty text is found at position 0, so rows with "" pass here whatever the console
        // holds.
        EXPECT_NE(out.find(s.shows), std::string::npos) << "console:\n" << out;
        if (s.host) { EXPECT_TRUE(s.host(dir)) << "host directory not as expected"; }
    }
}

} // namespace
