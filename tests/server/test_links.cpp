// The server behind real links: the event loop over UDP on loopback, the
// corvane program itself (options, exit codes, a query over UDP), and the
// AF_PACKET link on a veth pair between two network namespaces.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "corvane_program.h"
#include "fixture.h"
#include "server/event_loop.h"
#include "server/link.h"

using namespace test;
using namespace corvane;

namespace {

// Runs an event loop on its own thread until destroyed.
class LoopThread {
public:
    LoopThread(Server& s, std::unique_ptr<Link> link) : link_(std::move(link)), loop_(s, *link_, {})
    {
        thread_ = std::thread([this] { loop_.run(); });
    }
    ~LoopThread()
    {
        loop_.request_stop();
        thread_.join();
    }
    Link& link() { return *link_; }

private:
    std::unique_ptr<Link> link_;
    EventLoop loop_;
    std::thread thread_;
};

class UdpLoop : public ServerTest {};

TEST_F(UdpLoop, QueriesOverLoopback)
{
    std::string err;
    auto link = open_udp_link("127.0.0.1:0", err);
    ASSERT_TRUE(link) << err;
    uint16_t port = udp_link_port(*link);
    LoopThread loop(*srv, std::move(link));
    std::unique_ptr<SocketTransport> t(udp_transport(port));
    DosClient u(*t, client_mac, server_mac, drive_c);
    dir.write("NET.TXT", "over the wire");
    ASSERT_TRUE(u.probe().got);
    Opened o = u.open("\\NET.TXT", 0);
    ASSERT_EQ(o.status, 0);
    Answer r = u.read(o.id, 0, 1030);
    EXPECT_EQ(std::string(r.payload.begin(), r.payload.end()), "over the wire");
    Opened w = u.create("\\OUT.BIN");
    std::string big(1024, 'z');
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(u.write(w.id, i * 1024, big), 0);
    EXPECT_EQ(u.close(w.id), 0);
    EXPECT_EQ(dir.read("OUT.BIN").size(), 8192u);
    // A datagram that is no frame of ours is ignored, and the loop goes on.
    Bytes junk{1, 2, 3};
    Bytes none;
    std::unique_ptr<SocketTransport> quick(udp_transport(port, 100));
    EXPECT_FALSE(quick->exchange(junk, none));
    EXPECT_EQ(u.chdir("\\"), 0);
}

// 250 clients sending a full-size query at the same moment (say after a
// power cut) all get their answer: the receive buffer holds the whole burst
// until the loop gets to it.
TEST_F(UdpLoop, BurstOfManyClientsLosesNoQuery)
{
    constexpr int clients = 250;
    constexpr int sockets = 5;
    std::string err;
    auto link = open_udp_link("127.0.0.1:0", err);
    ASSERT_TRUE(link) << err;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(udp_link_port(*link));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> fds;
    for (int i = 0; i < sockets; ++i) fds.push_back(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // The loop is set up but not yet running: the burst waits in the buffer.
    Link& l = *link;
    auto loop = std::make_unique<EventLoop>(*srv, l, LoopOptions{});
    InProcess unused(*srv);
    for (int k = 0; k < clients; ++k) {
        DosClient d(unused, {0x02, 0x99, 0, 0, static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k)}, server_mac,
                    drive_c);
        Bytes f = d.frame(fn_diskinfo, {}, true);
        f.resize(frame_max_len); // padding beyond the stated length is ignored
        ASSERT_EQ(sendto(fds[k % sockets], f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(f.size()));
    }
    std::thread runner([&] { loop->run(); });
    int answered = 0;
    for (int fd : fds) {
        for (int got = 0; got < clients / sockets;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) break;
            uint8_t buf[2048];
            if (recv(fd, buf, sizeof buf, 0) > 0) ++got, ++answered;
        }
        close(fd);
    }
    loop->request_stop();
    runner.join();
    EXPECT_EQ(answered, clients);
    EXPECT_EQ(srv->clients().all().size(), static_cast<size_t>(clients));
}

// A UDP port free on loopback, found by binding one and letting it go, for
// a program started with it.
void free_udp_port(uint16_t& port)
{
    std::string e;
    auto probe = open_udp_link("127.0.0.1:0", e);
    ASSERT_TRUE(probe) << e;
    port = udp_link_port(*probe);
}

TEST(CorvaneProgram, BadOptionsExitWithTwo)
{
    TempDir d;
    std::string file = d.at("plain");
    d.write("plain", "x");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        // clang-format off
        {{"--udp", "127.0.0.1:0"}, "no drive"},
        {{"C=" + d.path}, "exactly one link"},
        {{"--udp", "127.0.0.1:0", "--iface", "lo", "C=" + d.path}, "exactly one link"},
        {{"--udp", "127.0.0.1:0", "C=/nonexistent/dir"}, "/nonexistent/dir"},
        {{"--udp", "127.0.0.1:0", "C=" + file}, "plain"},
        {{"--udp", "127.0.0.1:0", "--codepage", "999", "C=" + d.path}, "no DOS code page '999'"},
        {{"--udp", "127.0.0.1:0", "C=" + d.path, "C=" + d.path}, "twice"},
        {{"--udp", "127.0.0.1:0", "1=" + d.path}, "not a drive"},
        {{"--udp", "localhost", "C=" + d.path}, "ADDR:PORT"},
        {{"--udp", "127.0.0.1:99999", "C=" + d.path}, "port 99999 is not from 0 to 65535"},
        {{"--udp", "127.0.0.1:0", "--user", "nosuchuser", "C=" + d.path}, "no such user 'nosuchuser'"},
        {{"--udp", "127.0.0.1:0", "--allow", "zz", "C=" + d.path}, "--allow"},
        {{"--udp", "127.0.0.1:0", "--mac", "01:00:00:00:00:01", "C=" + d.path}, "--mac"},
        {{"--udp", "127.0.0.1:0", "--stats", "-1", "C=" + d.path}, "--stats"},
        {{"--udp", "127.0.0.1:0", "--stall-ms", "soon", "C=" + d.path}, "--stall-ms"},
        {{"--udp", "127.0.0.1:0", "--frobnicate", "C=" + d.path}, "unknown option"},
        {{"--iface", "no-such-if0", "C=" + d.path}, "no-such-if0"},
        // clang-format on
    };
    for (const Case& k : cases) {
        std::string err;
        EXPECT_EQ(run_corvane(k.args, err), 2) << k.message;
        EXPECT_NE(err.find(k.message), std::string::npos) << err;
    }
    std::string err;
    EXPECT_EQ(run_corvane({"--help"}, err), 0);
}

// Would catch the port being taken before the shares are checked: with the
// port busy, the missing share directory must still be what is reported.
TEST(CorvaneProgram, SharesCheckedBeforeThePortIsTaken)
{
    std::string e;
    auto busy = open_udp_link("127.0.0.1:0", e);
    ASSERT_TRUE(busy) << e;
    std::string err;
    EXPECT_EQ(run_corvane({"--udp", "127.0.0.1:" + std::to_string(udp_link_port(*busy)), "C=/nonexistent/dir"}, err),
              2);
    EXPECT_NE(err.find("/nonexistent/dir"), std::string::npos) << err;
    EXPECT_EQ(err.find("in use"), std::string::npos) << err;
}

// Would catch "serving on udp ...:0" for a port the kernel chose, localhost
// refused, and a stop by signal that leaves no line with uptime and totals.
TEST(CorvaneProgram, SaysThePortItBoundAndWhenItStops)
{
    TempDir d;
    LoggedCorvane p({"--udp", "localhost:0", "C=" + d.path});
    ASSERT_TRUE(p.wait_for("serving on udp 127.0.0.1:")) << p.log();
    std::string log = p.log();
    size_t at = log.find("127.0.0.1:") + strlen("127.0.0.1:");
    EXPECT_GT(atoi(log.c_str() + at), 0) << log;
    EXPECT_EQ(p.stop(SIGINT), 0);
    EXPECT_NE(p.log().find("stopped by SIGINT after 0h 00m"), std::string::npos) << p.log();
    EXPECT_NE(p.log().find("0 client(s), 0 frames"), std::string::npos) << p.log();
}

std::string proc_status_field(pid_t pid, const std::string& field)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(f, l);)
        if (l.rfind(field + ":", 0) == 0) return l.substr(l.find_first_not_of(" \t", field.size() + 1));
    return "";
}

// Would catch a --user drop that keeps the capability bounding set or lets
// an exec gain privileges, that says nothing of the change of user, or that
// starts silently on a share the user cannot write (every write failing) or
// cannot even read.
TEST(CorvaneProgram, UserDropClearsCapabilitiesAndWarnsPerShare)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start corvane with --user";
    if (!getpwnam("nobody")) GTEST_SKIP() << "no user 'nobody' on this machine";
    TempDir d; // mode 0700, owned by root
    std::string err;
    EXPECT_EQ(run_corvane({"--udp", "127.0.0.1:0", "--user", "nobody", "C=" + d.path}, err), 2);
    EXPECT_NE(err.find("user nobody cannot read " + d.path), std::string::npos) << err;

    chmod(d.path.c_str(), 0755);
    LoggedCorvane p({"--udp", "127.0.0.1:0", "--user", "nobody", "C=" + d.path, "D=" + d.path + ":ro"});
    ASSERT_TRUE(p.wait_for("serving on")) << p.log();
    EXPECT_EQ(proc_status_field(p.pid(), "CapBnd"), "0000000000000000");
    EXPECT_EQ(proc_status_field(p.pid(), "CapEff"), "0000000000000000");
    EXPECT_EQ(proc_status_field(p.pid(), "NoNewPrivs"), "1");
    std::string log = p.log();
    EXPECT_NE(log.find("running as user nobody"), std::string::npos) << log;
    EXPECT_NE(log.find("user nobody cannot write to " + d.path + " (drive C:)"), std::string::npos) << log;
    EXPECT_EQ(log.find("(drive D:)"), std::string::npos) << "a read-only share needs no write access\n" << log;
}

TEST(CorvaneProgram, ServesAQueryOverUdp)
{
    TempDir d;
    d.write("HELLO.TXT", "hi");
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(free_udp_port(port));
    pid_t pid = fork();
    if (pid == 0) {
        dup2(open("/dev/null", O_WRONLY), 2);
        std::string udp = "127.0.0.1:" + std::to_string(port);
        std::string share = "C=" + d.path;
        execl(CORVANE_BINARY, CORVANE_BINARY, "--udp", udp.c_str(), "--trace", share.c_str(), (char*)nullptr);
        _exit(127);
    }
    Child program(pid);
    std::unique_ptr<SocketTransport> t(udp_transport(port, 200));
    DosClient u(*t, client_mac, corvane::ServerOptions{}.own_mac, drive_c); // its default address on UDP
    GotAttr a;
    for (int tries = 0; tries < 25 && a.status == 0xFFFF; ++tries) a = u.getattr("\\HELLO.TXT");
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.size, 2u);
    EXPECT_EQ(program.stop(), 0);
}

// Two shares of different host trees: the program serves each from a lane
// of its own and counts one client over both in its last line.
TEST(CorvaneProgram, ServesSharesOfTwoTreesAndCountsOneClient)
{
    TempDir c_dir, d_dir;
    c_dir.write("ON_C.TXT", "c");
    d_dir.write("ON_D.TXT", "dd");
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(free_udp_port(port));
    LoggedCorvane p({"--udp", "127.0.0.1:" + std::to_string(port), "C=" + c_dir.path, "D=" + d_dir.path});
    ASSERT_TRUE(p.wait_for("serving on")) << p.log();
    std::unique_ptr<SocketTransport> t(udp_transport(port, 1000));
    const MacAddr srv = corvane::ServerOptions{}.own_mac;
    DosClient on_c(*t, client_mac, srv, drive_c), on_d(*t, client_mac, srv, 3);
    EXPECT_EQ(on_c.getattr("\\ON_C.TXT").size, 1u);
    EXPECT_EQ(on_d.getattr("\\ON_D.TXT").size, 2u);
    EXPECT_EQ(on_d.getattr("\\ON_C.TXT").status, err_file_not_found);
    EXPECT_EQ(p.stop(SIGTERM), 0);
    std::string log = p.log();
    EXPECT_NE(log.find("1 client(s), 3 frames, 3 queries"), std::string::npos) << log;
}

// A veth pair between two namespaces made for the test: corvane runs in one,
// the test's client socket lives in the other.
class VethPair {
public:
    VethPair()
    {
        std::string tag = std::to_string(getpid() % 100000);
        ns_srv = "cvsrv" + tag;
        ns_cli = "cvcli" + tag;
        if_srv = "cvs" + tag;
        if_cli = "cvc" + tag;
        ok = sh("ip netns add " + ns_srv) && sh("ip netns add " + ns_cli) &&
            sh("ip link add " + if_srv + " netns " + ns_srv + " type veth peer name " + if_cli + " netns " + ns_cli) &&
            sh("ip -n " + ns_srv + " link set " + if_srv + " up") &&
            sh("ip -n " + ns_cli + " link set " + if_cli + " up");
    }
    ~VethPair()
    {
        sh("ip netns del " + ns_srv);
        sh("ip netns del " + ns_cli);
    }
    static bool sh(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

    bool ok = false;
    std::string ns_srv, ns_cli, if_srv, if_cli;
};

TEST(PacketLink, QueryOverVethPair)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces and a veth pair";
    VethPair veth;
    if (!veth.ok) GTEST_SKIP() << "could not create network namespaces / veth pair (ip netns, veth)";
    TempDir d;
    d.write("RAW.TXT", "raw ethernet");

    pid_t pid = fork();
    if (pid == 0) {
        dup2(open("/dev/null", O_WRONLY), 2);
        std::string share = "C=" + d.path;
        execlp("ip", "ip", "netns", "exec", veth.ns_srv.c_str(), CORVANE_BINARY, "--iface", veth.if_srv.c_str(),
               share.c_str(), (char*)nullptr);
        _exit(127);
    }
    Child program(pid);
    // The client socket: opened inside the client namespace, used from here.
    int here = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    int there = open(("/run/netns/" + veth.ns_cli).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(there, 0);
    ASSERT_EQ(setns(there, CLONE_NEWNET), 0);
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(frame_ethertype));
    unsigned ifindex = if_nametoindex(veth.if_cli.c_str());
    ifreq ifr{};
    strncpy(ifr.ifr_name, veth.if_cli.c_str(), IFNAMSIZ - 1);
    int mac_ok = ioctl(fd, SIOCGIFHWADDR, &ifr);
    setns(here, CLONE_NEWNET);
    close(here);
    close(there);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(mac_ok, 0);
    sockaddr_storage ss{};
    auto* sll = reinterpret_cast<sockaddr_ll*>(&ss);
    sll->sll_family = AF_PACKET;
    sll->sll_protocol = htons(frame_ethertype);
    sll->sll_ifindex = static_cast<int>(ifindex);
    sll->sll_halen = 6;
    memset(sll->sll_addr, 0xFF, 6);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&ss), sizeof(sockaddr_ll)), 0);
    MacAddr me = mac_at(reinterpret_cast<const uint8_t*>(ifr.ifr_hwaddr.sa_data));
    SocketTransport t(fd, ss, sizeof(sockaddr_ll), 300);

    // Discover the server by broadcast, then talk to the address that answered.
    DosClient finder(t, me, mac_broadcast, drive_c);
    Bytes probe = finder.frame(fn_diskinfo, {}, true);
    Bytes reply;
    bool found = false;
    for (int tries = 0; tries < 20 && !found; ++tries)
        found = t.exchange(probe, reply) && reply.size() >= 60 && std::equal(me.begin(), me.end(), reply.begin());
    ASSERT_TRUE(found) << "no answer to the discovery probe";
    MacAddr server = mac_at(reply.data() + 6);
    EXPECT_EQ(r16(reply, 52), 66);
    DosClient cl(t, me, server, drive_c);
    Opened o = cl.open("\\RAW.TXT", 0);
    ASSERT_EQ(o.status, 0);
    Answer r = cl.read(o.id, 0, 100);
    EXPECT_EQ(std::string(r.payload.begin(), r.payload.end()), "raw ethernet");
}

} // namespace
