// Hidden and system bits survive a restart, in the extended attribute and in
// the sidecar used where user xattrs are unsupported; the sidecar stays
// invisible, follows renames and does not keep a directory from going.
#include <sys/xattr.h>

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

INSTANTIATE_TEST_SUITE_P(Stores, AttrStoreModes,
                         ::testing::Values(AttrStoreMode::automatic, AttrStoreMode::sidecar_only),
                         [](const auto& info) { return info.param == AttrStoreMode::automatic ? "xattr" : "sidecar"; });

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

} // namespace
