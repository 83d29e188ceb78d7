// corvane as a service sees it: log lines with journald's priorities when
// stderr is the journal and plain ones elsewhere, readiness and stop told
// to systemd's notification socket, --version, and what it says of the
// interface it is given (a missing one, one that carries no frames).
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <sstream>

#include "corvane_program.h"
#include "fixture.h"
#include "server/log.h"

using namespace test;
using namespace corvane;

namespace {

std::string journal_stream_of(int fd)
{
    struct stat st {};
    fstat(fd, &st);
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// In the child: stderr counts as the journal's stream.
void stderr_as_journal(int fd) { setenv("JOURNAL_STREAM", journal_stream_of(fd).c_str(), 1); }

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

} // namespace

// Would catch a prefix on a terminal, a missing or wrong one under the
// journal, a second line of a text left without one, and a JOURNAL_STREAM
// of another file (a child's inherited variable) taken for ours.
TEST(Log, PriorityPrefixOnlyWhenStderrIsTheJournal)
{
    struct Case {
        const char* name;
        LogLevel level;
        const char* text;
        bool journal;
        const char* want;
    } cases[] = {
        {"error plain", LogLevel::error, "no drive", false, "corvane: no drive\n"},
        {"warning plain", LogLevel::warning, "down", false, "corvane: warning: down\n"},
        {"error journal", LogLevel::error, "no drive", true, "<3>corvane: no drive\n"},
        {"warning journal", LogLevel::warning, "down", true, "<4>corvane: warning: down\n"},
        {"notice journal", LogLevel::notice, "client", true, "<5>corvane: client\n"},
        {"info journal", LogLevel::info, "serving", true, "<6>corvane: serving\n"},
        {"two lines journal", LogLevel::warning, "a\nb", true, "<4>corvane: warning: a\n<4>b\n"},
    };
    for (const Case& k : cases) EXPECT_EQ(log_text(k.level, k.text, k.journal), k.want) << k.name;

    TempDir d;
    d.write("f", "");
    d.write("g", "");
    int f = open(d.at("f").c_str(), O_RDONLY);
    int g = open(d.at("g").c_str(), O_RDONLY);
    ASSERT_GE(f, 0);
    ASSERT_GE(g, 0);
    EXPECT_TRUE(fd_is_journal_stream(f, journal_stream_of(f).c_str()));
    EXPECT_FALSE(fd_is_journal_stream(f, journal_stream_of(g).c_str())) << "another file's stream";
    for (const char* bad : {"", "12", "12:", "x:y", "1:2:3"}) EXPECT_FALSE(fd_is_journal_stream(f, bad)) << bad;
    EXPECT_FALSE(fd_is_journal_stream(f, nullptr));
    close(f);
    close(g);
}

// Would catch the program writing past log.h (a line without its
// priority under the journal), or prefixes on an ordinary stderr.
TEST(CorvaneProgram, EveryLineCarriesItsPriorityUnderTheJournal)
{
    std::string plain, journal;
    EXPECT_EQ(run_corvane({"--udp", "127.0.0.1:0", "--frobnicate"}, plain), 2);
    EXPECT_EQ(run_corvane({"--udp", "127.0.0.1:0", "--frobnicate"}, journal, stderr_as_journal), 2);
    EXPECT_EQ(plain.rfind("corvane: unknown option '--frobnicate'", 0), 0u) << plain;
    ASSERT_FALSE(lines_of(journal).empty());
    for (const std::string& l : lines_of(journal)) EXPECT_EQ(l.rfind("<3>", 0), 0u) << journal;

    TempDir d;
    LoggedCorvane p({"--udp", "127.0.0.1:0", "C=" + d.path}, stderr_as_journal);
    ASSERT_TRUE(p.wait_for("serving on udp")) << p.log();
    EXPECT_EQ(p.stop(SIGTERM), 0);
    std::vector<std::string> lines = lines_of(p.log());
    ASSERT_EQ(lines.size(), 2u) << p.log();
    EXPECT_EQ(lines[0].rfind("<6>corvane: serving on udp 127.0.0.1:", 0), 0u) << p.log();
    EXPECT_EQ(lines[1].rfind("<6>corvane: stopped by SIGTERM", 0), 0u) << p.log();
}

// Would catch readiness told before the link is open (or never), without
// the start line as its status, and a stop that systemd is not told of.
TEST(CorvaneProgram, TellsSystemdWhenItServesAndWhenItStops)
{
    TempDir d;
    const std::string sock_path = d.at("notify");
    int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    ASSERT_LT(sock_path.size(), sizeof sa.sun_path);
    memcpy(sa.sun_path, sock_path.c_str(), sock_path.size());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    auto receive = [s]() {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return std::string("(nothing within 5 s)");
        char buf[1024];
        ssize_t n = recv(s, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("(recv failed)");
    };

    setenv("NOTIFY_SOCKET", sock_path.c_str(), 1);
    LoggedCorvane p({"--udp", "127.0.0.1:0", "C=" + d.path});
    unsetenv("NOTIFY_SOCKET");
    std::string ready = receive();
    EXPECT_NE(ready.find("READY=1"), std::string::npos) << ready;
    EXPECT_NE(ready.find("STATUS=serving on udp 127.0.0.1:"), std::string::npos) << ready;
    EXPECT_NE(p.log().find("serving on"), std::string::npos) << "ready before the start line: " << p.log();
    EXPECT_EQ(p.stop(SIGTERM), 0);
    EXPECT_EQ(receive(), "STOPPING=1");
    close(s);
}

TEST(CorvaneProgram, VersionIsTheOneVardelPrints)
{
    FILE* f = popen(CORVANE_BINARY " --version", "r");
    ASSERT_TRUE(f);
    char buf[128] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    EXPECT_EQ(pclose(f), 0);
    EXPECT_EQ(std::string(buf, n), std::string("corvane ") + VARDEL_VERSION_TEXT + "\n");
}

// Would catch an interface name that does not exist reaching the raw socket
// (a bare "No such device", or "needs CAP_NET_RAW" for a non-root user)
// instead of the list of the interfaces there are.
TEST(CorvaneProgram, MissingInterfaceIsRefusedWithTheMachinesInterfaces)
{
    TempDir d;
    std::string err;
    EXPECT_EQ(run_corvane({"--iface", "enp0s99", "C=" + d.path}, err), 2);
    EXPECT_NE(err.find("--iface enp0s99: no such network interface; this machine has "), std::string::npos) << err;
    EXPECT_EQ(err.find("CAP_NET_RAW"), std::string::npos) << err;
    struct if_nameindex* list = if_nameindex();
    ASSERT_TRUE(list);
    for (struct if_nameindex* i = list; i->if_index != 0; ++i)
        EXPECT_NE(err.find(i->if_name), std::string::npos) << i->if_name << " missing from: " << err;
    if_freenameindex(list);
}

// Would catch a start on an interface that carries no frames without a
// word: down, up without a carrier, or no Ethernet interface at all. Each
// case runs in a network namespace of its own (root only).
TEST(CorvaneProgram, WarnsOfAnInterfaceThatCarriesNoFrames)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces and a veth pair";
    if (system("ip -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "the ip command (iproute2) is missing";
    const std::string ns = "corvane-warn-" + std::to_string(getpid());
    auto sh = [](const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; };
    ASSERT_TRUE(sh("ip netns add " + ns));
    struct Cleanup {
        std::string ns;
        ~Cleanup() { (void)!system(("ip netns del " + ns + " >/dev/null 2>&1").c_str()); }
    } cleanup{ns};
    ASSERT_TRUE(sh("ip -n " + ns + " link add vw0 type veth peer name vw1"));
    static std::string netns_path;
    netns_path = "/run/netns/" + ns;
    InChild into_ns = [](int) {
        int fd = open(netns_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) _exit(126);
    };

    struct Case {
        const char* name;
        const char* setup; // ip command in the namespace
        const char* iface;
        std::vector<std::string> want, not_want;
    } cases[] = {
        {"veth down", nullptr, "vw0", {"interface vw0 is down"}, {"no carrier", "no Ethernet"}},
        {"veth up, peer down", "link set vw0 up", "vw0", {"interface vw0 has no carrier"}, {"is down"}},
        {"veth up, peer up", "link set vw1 up", "vw0", {}, {"warning: interface"}},
        {"loopback", nullptr, "lo", {"interface lo is no Ethernet interface", "interface lo is down"}, {}},
    };
    TempDir d;
    for (const Case& k : cases) {
        if (k.setup) { ASSERT_TRUE(sh("ip -n " + ns + " " + k.setup)) << k.name; }
        LoggedCorvane p({"--iface", k.iface, "C=" + d.path}, into_ns);
        ASSERT_TRUE(p.wait_for("serving on interface")) << k.name << ": " << p.log();
        std::string log = p.log();
        for (const std::string& w : k.want)
            EXPECT_NE(log.find("corvane: warning: " + w), std::string::npos) << k.name << ": " << log;
        for (const std::string& w : k.not_want) EXPECT_EQ(log.find(w), std::string::npos) << k.name << ": " << log;
        EXPECT_EQ(p.stop(SIGTERM), 0) << k.name;
    }
}
