// The lab PC and a corvane process on the two ends of a veth pair, raw
// Ethernet frames of the system's EtherType (AF_PACKET) between them, as on
// a LAN: corvane runs in a network namespace the test creates, the lab on
// the peer interface in the test's own namespace. Needs root (network
// namespaces, CAP_NET_RAW); skipped with the reason otherwise.
#include <unistd.h>

#include <cstdlib>

#include "corvane_process.h"
#include "e2e_support.h"

namespace {

constexpr size_t copy_bytes = 1u << 20;

bool sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// A namespace with one end of a veth pair in it; the other end stays here.
class VethPair {
public:
    VethPair()
        : id_(std::to_string(getpid() % 100000)), ns_("vardel-e2e-" + id_), lab_if_("vle" + id_), srv_if_("vse" + id_)
    {
        ok_ = sh("ip netns add " + ns_) && sh("ip link add " + lab_if_ + " type veth peer name " + srv_if_) &&
            sh("ip link set " + srv_if_ + " netns " + ns_) && sh("ip link set " + lab_if_ + " up") &&
            sh("ip netns exec " + ns_ + " ip link set " + srv_if_ + " up");
    }
    ~VethPair()
    {
        sh("ip link del " + lab_if_);
        sh("ip netns del " + ns_);
    }
    bool ok() const { return ok_; }
    const std::string& ns() const { return ns_; }
    const std::string& lab_if() const { return lab_if_; }
    const std::string& server_if() const { return srv_if_; }

private:
    std::string id_, ns_, lab_if_, srv_if_;
    bool ok_ = false;
};

std::string why_no_netns()
{
    if (geteuid() != 0) return "AF_PACKET test skipped: needs root to create a network namespace and a veth pair";
    if (!sh("ip -V")) return "AF_PACKET test skipped: the ip command (iproute2) is missing";
    return "";
}

class AfPacket : public BuildTest {
public:
    using BuildTest::BuildTest;
};

BUILD_TEST_F(AfPacket, SessionOverVethPair)
{
    if (std::string why = why_no_netns(); !why.empty()) { GTEST_SKIP() << why; }
    if (std::string why = build_unavailable(build()); !why.empty()) { GTEST_SKIP() << why; }
    VethPair veth;
    if (!veth.ok()) { GTEST_SKIP() << "AF_PACKET test skipped: this machine refuses network namespaces or veth pairs"; }
    Scratch dir;
    write_random_file(dir.host() + "/raw.bin", copy_bytes, 11);
    CorvaneProcess server = CorvaneProcess::in_netns(veth.ns(), veth.server_if(), {"C=" + dir.share()});
    ASSERT_TRUE(server.running()) << server.log();

    SessionOptions o;
    o.server = ServerKind::iface;
    o.server_addr = veth.lab_if();
    o.sim_time = true;
    LabUnderTest pc(o, build(), dir.host());
    ASSERT_TRUE(pc.ready());
    // Discovery by broadcast on the wire; the mapping line names corvane's
    // interface address.
    std::string installed = pc.must("VARDEL :: C-F");
    EXPECT_NE(installed.find(" F: -> [C:] on "), std::string::npos) << installed;
    pc.must("COPY HOST:raw.bin F:\\RAW.BIN");
    EXPECT_TRUE(read_file(dir.share() + "/RAW.BIN") == read_file(dir.host() + "/raw.bin"));
    pc.must("COPY F:\\RAW.BIN HOST:back.bin");
    EXPECT_TRUE(read_file(dir.host() + "/back.bin") == read_file(dir.host() + "/raw.bin"));
    EXPECT_NE(pc.must("DIR F:").find("RAW      BIN   1048576"), std::string::npos);
    pc.must("VARDEL /U");
}

} // namespace
