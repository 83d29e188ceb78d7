// Hidden and system bits survive a restart, in the extended attribute and in
// the sidecar used where user xattrs are unsupported; the sidecar stays
// invisible, follows renames and does not keep a directory from going.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <future>

#include "fixture.h"
#include "server/attr_store.h"

using namespace test;
using namespace corvane;

namespace {

const std::string all11 = "???????????";

class AttrStoreModes : public ServerTest, public ::testing::WithParamInterface<AttrStoreMode> {
protected:
    void SetUp() override
    {
        ServerOptions o;
        o.attr_store = GetParam();
        opt = o;
        start(opt);
    }
    ServerOptions opt;
};

TEST_P(AttrStoreModes, HiddenAndSystemSurviveARestart)
{
    dir.mkdir("SUB");
    dir.write("SUB/H.TXT", "h");
    dir.write("SUB/S.TXT", "s");
    ASSERT_EQ(c->setattr(attr_hidden, "\\SUB\\H.TXT"), 0);
    ASSERT_EQ(c->setattr(attr_system | attr_archive, "\\SUB\\S.TXT"), 0);
    start(opt);
    EXPECT_EQ(c->getattr("\\SUB\\H.TXT").attr, attr_hidden);
    EXPECT_EQ(c->getattr("\\SUB\\S.TXT").attr, attr_system | attr_archive);
    EXPECT_TRUE(c->list("\\SUB\\*.*", 0, all11).empty()); // the sidecar is not listed either
    // Renamed, the file keeps its bits.
    ASSERT_EQ(c->rename("\\SUB\\H.TXT", "\\SUB\\H2.TXT"), 0);
    start(opt);
    EXPECT_EQ(c->getattr("\\SUB\\H2.TXT").attr, attr_hidden);
    // Deleting the files leaves a directory that can be removed.
    ASSERT_EQ(c->del("\\SUB\\H2.TXT"), 0);
    ASSERT_EQ(c->del("\\SUB\\S.TXT"), 0);
    EXPECT_EQ(c->rmdir("\\SUB"), 0);
    EXPECT_FALSE(dir.exists("SUB"));
}

TEST_P(AttrStoreModes, WrittenFileRegainsArchiveBit)
{
    dir.write("F.TXT", "f");
    ASSERT_EQ(c->setattr(0, "\\F.TXT"), 0);
    EXPECT_EQ(c->getattr("\\F.TXT").attr, 0);
    Opened o = c->open("\\F.TXT", 2);
    c->write(o.id, 0, "g");
    c->close(o.id);
    EXPECT_EQ(c->getattr("\\F.TXT").attr, attr_archive);
}

// An entry that is a symlink to a file in another directory shows the bits
// set through it at once.
TEST_P(AttrStoreModes, BitsSetThroughASymlinkShowAtOnce)
{
    dir.mkdir("SUB");
    dir.write("SUB/T.TXT", "t");
    ASSERT_EQ(symlink("SUB/T.TXT", dir.at("LINK.TXT").c_str()), 0);
    ASSERT_EQ(c->getattr("\\LINK.TXT").attr, attr_archive);
    ASSERT_EQ(c->setattr(attr_hidden | attr_system, "\\LINK.TXT"), 0);
    EXPECT_EQ(c->getattr("\\LINK.TXT").attr, attr_hidden | attr_system);
    EXPECT_TRUE(c->list("\\*.*", 0, all11).empty());
    EXPECT_EQ(c->list("\\*.*", attr_hidden | attr_system, all11), std::vector<std::string>{fcb("LINK.TXT")});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Stores, AttrStoreModes,
                         ::testing::Values(AttrStoreMode::automatic, AttrStoreMode::sidecar_only),
                         [](const auto& info) { return info.param == AttrStoreMode::automatic ? "xattr" : "sidecar"; });
// clang-format on

TEST_F(ServerTest, AutomaticStoreUsesExtendedAttributeWhereSupported)
{
    dir.write("X.TXT", "x");
    char probe = 0;
    if (setxattr(dir.at("X.TXT").c_str(), "user.probe", &probe, 1, 0) != 0)
        GTEST_SKIP() << "user xattrs unsupported on " << dir.path;
    ASSERT_EQ(c->setattr(attr_hidden, "\\X.TXT"), 0);
    uint8_t stored = 0;
    EXPECT_EQ(getxattr(dir.at("X.TXT").c_str(), attr_xattr_name, &stored, 1), 1);
    EXPECT_EQ(stored, attr_hidden);
    EXPECT_FALSE(dir.exists(attr_sidecar_name));
}

class SidecarStore : public ServerTest {
protected:
    void SetUp() override
    {
        ServerOptions o;
        o.attr_store = AttrStoreMode::sidecar_only;
        start(o);
    }
    bool writable(const std::string& rel) const
    {
        struct stat st;
        return stat(dir.at(rel).c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
    }
};

// Whatever sits at the sidecar's temporary name, the server neither blocks
// nor writes through it: a FIFO there used to stop it in open() for every
// client.
TEST_F(SidecarStore, FifoAtTheTemporaryNameDoesNotStopTheServer)
{
    dir.write("F.TXT", "f");
    ASSERT_EQ(mkfifo(dir.at(attr_sidecar_tmp).c_str(), 0644), 0);
    auto done = std::async(std::launch::async, [&] { return c->setattr(attr_hidden, "\\F.TXT"); });
    if (done.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        int unblock = open(dir.at(attr_sidecar_tmp).c_str(), O_RDONLY | O_NONBLOCK);
        done.wait();
        close(unblock);
        FAIL() << "set-attributes blocked on a FIFO";
    }
    EXPECT_EQ(done.get(), 0);
    EXPECT_EQ(c->getattr("\\F.TXT").attr, attr_hidden);
    struct stat st;
    ASSERT_EQ(lstat(dir.at(attr_sidecar_name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Set-attributes that changes read-only and the stored bits at once is all
// or nothing: when the bits cannot be stored, the permissions stay as they
// were; an entry left marked half-way by a crash reads as the new
// attributes, completed on the host.
TEST_F(SidecarStore, SetAttributesIsAllOrNothing)
{
    dir.write("F.TXT", "f");
    dir.mkdir(attr_sidecar_tmp); // the sidecar cannot be written
    uint16_t st = c->setattr(attr_read_only | attr_hidden, "\\F.TXT");
    EXPECT_NE(st, 0);
    EXPECT_TRUE(writable("F.TXT"));
    EXPECT_EQ(c->getattr("\\F.TXT").attr, attr_archive);
    rmdir(dir.at(attr_sidecar_tmp).c_str());

    // A crash after the marked bits were stored, before the permissions:
    // record = bits, host name, NUL.
    dir.write("G.TXT", "g");
    std::string record;
    record += static_cast<char>(attr_hidden | attr_pending_mark | attr_pending_read_only);
    record += "G.TXT";
    record += '\0';
    dir.write(attr_sidecar_name, record);
    ServerOptions o;
    o.attr_store = AttrStoreMode::sidecar_only;
    start(o);
    EXPECT_EQ(c->getattr("\\G.TXT").attr, attr_read_only | attr_hidden);
    EXPECT_FALSE(writable("G.TXT"));
    EXPECT_EQ(dir.read(attr_sidecar_name), std::string(1, static_cast<char>(attr_hidden)) + "G.TXT" + '\0');
}

} // namespace
