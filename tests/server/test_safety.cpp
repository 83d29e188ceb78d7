// Every way out of a share is refused with a DOS error, and a read-only share
// refuses every change with error 5.
#include <sys/stat.h>

#include "fixture.h"
#include "server/fs_beneath.h"

using namespace test;
using namespace corvane;

namespace {

// Drives a server through the DOS protocol client with paths and links that lead out of its share,
// checking the status of each answer and then the host tree. The fixture plants the links in the
// share, and Escapes repeats its path table once for each way of walking host paths. The last
// tests swap a directory for a link while the server runs, and restart the share as read-only.
class Safety : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        dir.mkdir("SUB");
        dir.write("SUB/IN.TXT", "in");
        symlink("/etc", dir.at("ETC").c_str());
        symlink("..", dir.at("SUB/UP").c_str());
        // Resolved from SUB, one ".." is the share root and "../.." is the directory above it, so
        // UP stays inside and UPUP leaves.
        symlink("../..", dir.at("SUB/UPUP").c_str());
        // A sibling whose path begins with the share's own path, so comparing leading characters
        // alone would take it for a place inside.
        outside = dir.path + "-outside";
        ::mkdir(outside.c_str(), 0755);
        symlink(outside.c_str(), dir.at("OUT").c_str());
    }
    // rmdir removes only an empty directory, so a test that puts something in it has to clear it
    // first.
    void TearDown() override { rmdir(outside.c_str()); }
    std::string outside;
};

class Escapes : public Safety, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // Chosen before the base set-up, so the server starts with this walk already selected.
        use_component_walk(GetParam());
        Safety::SetUp();
    }
    void TearDown() override
    {
        // The switch lives outside the fixture object and would otherwise carry over into later
        // tests.
        use_component_walk(false);
        Safety::TearDown();
    }
};

TEST_P(Escapes, AreRefused)
{
    struct Case {
        // A std::string with a given length can hold a NUL: the 8-byte case is \IN, NUL, .TXT,
        // which a C string would cut to \IN.
        std::string path;
        uint16_t status;
    } cases[] = {
        // clang-format off
        {"\\..\\etc\\passwd", err_path_not_found},
        {"\\SUB\\..\\..\\X", err_path_not_found},
        {"\\.", err_path_not_found},
        {"/etc/passwd", err_path_not_found},
        {"\\/etc/passwd", err_path_not_found},
        {"etc\\passwd", err_path_not_found},
        {"\\C:\\X", err_path_not_found},
        {"\\ETC\\PASSWD", err_path_not_found},   // symlink out: not listed
        {"\\OUT\\X.TXT", err_path_not_found},
        {"\\SUB\\UPUP\\X", err_path_not_found},
        {std::string("\\IN\0.TXT", 8), err_path_not_found},
        {"\\ABCDEFGHIJKLMNOP.TXT", err_path_not_found},
        {"\\LONGNAMEX.TXT", err_path_not_found},
        {"\\SUB\\" + std::string(130, 'A'), err_path_not_found},
        {"\\CON", err_access_denied},          // devices: never a host file
        {"\\CLOCK$", err_access_denied},
        {"\\SUB\\AUX", err_access_denied},
        {"\\PRN", err_access_denied},
        {"\\COM1", err_access_denied},
        {"\\LPT3.DAT", err_access_denied},
        {"\\NUL\\X.TXT", err_path_not_found},
        {"\\SUB\\", err_path_not_found},
        {"\\SUB\\\\..\\..\\X", err_path_not_found},   // doubled separators walk no further
        {"\\\\..\\etc\\passwd", err_path_not_found},
        // clang-format on
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c->open(k.path, 0).status, k.status) << k.path;
        EXPECT_EQ(c->create(k.path).status, k.status) << k.path;
        EXPECT_EQ(c->mkdir(k.path), k.status) << k.path;
    }
    // Nothing was made outside the share.
    EXPECT_NE(access((outside + "/X.TXT").c_str(), F_OK), 0);
    // \SUB\..\..\X would land here: the first ".." returns to the share root, the second goes
    // above it.
    EXPECT_NE(access((dir.path + "/../X").c_str(), F_OK), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Walks, Escapes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "component_walk" : "openat2"; });
// clang-format on

TEST_F(Safety, SymlinkInsideToTheParentStaysInside)
{
    // SUB/UP points at the share root: allowed, it does not leave the share.
    EXPECT_EQ(c->getattr("\\SUB\\UP\\SUB\\IN.TXT").status, 0);
}

TEST_F(Safety, DirectoryReplacedBySymlinkAfterListing)
{
    // A listed directory swapped for a symlink out of the share between
    // queries: the host walk refuses it.
    ASSERT_EQ(c->getattr("\\SUB\\IN.TXT").status, 0);
    ::mkdir((outside + "/SUB").c_str(), 0755);
    std::string victim = outside + "/SUB/IN.TXT";
    std::ofstream(victim) << "secret";
    unlink(dir.at("SUB/IN.TXT").c_str());
    unlink(dir.at("SUB/UP").c_str());
    unlink(dir.at("SUB/UPUP").c_str());
    // Works only once the three entries above are gone, and frees the name for the link.
    rmdir(dir.at("SUB").c_str());
    symlink((outside + "/SUB").c_str(), dir.at("SUB").c_str());
    Opened o = c->open("\\SUB\\IN.TXT", 0);
    // A refused open passes as it stands; one that succeeds must not deliver the outside file's
    // bytes.
    if (o.status == 0) { EXPECT_NE(c->read(o.id, 0, 10).payload, (Bytes{'s', 'e', 'c', 'r', 'e', 't'})); }
    unlink(victim.c_str());
    rmdir((outside + "/SUB").c_str());
}

TEST_F(Safety, ReadOnlyShareRefusesEveryChange)
{
    start({}, true);
    // Written straight to the host directory, so the read-only share does not stand in the way.
    dir.write("F.TXT", "f");
    EXPECT_EQ(c->mkdir("\\NEW"), err_access_denied);
    EXPECT_EQ(c->rmdir("\\SUB"), err_access_denied);
    EXPECT_EQ(c->del("\\F.TXT"), err_access_denied);
    EXPECT_EQ(c->rename("\\F.TXT", "\\G.TXT"), err_access_denied);
    EXPECT_EQ(c->setattr(attr_hidden, "\\F.TXT"), err_access_denied);
    EXPECT_EQ(c->create("\\F.TXT").status, err_access_denied);
    EXPECT_EQ(c->create("\\NEW.TXT").status, err_access_denied);
    // Action 02h replaces an existing file and 10h creates a missing one, so each call names a
    // file for which its action would change the disk.
    EXPECT_EQ(c->extopen("\\F.TXT", 0, 0x02, 2).status, err_access_denied);
    EXPECT_EQ(c->extopen("\\N.TXT", 0, 0x10, 2).status, err_access_denied);
    EXPECT_EQ(c->open("\\F.TXT", 1).status, err_access_denied);
    EXPECT_EQ(c->open("\\F.TXT", 2).status, err_access_denied);
    // Mode 0 is read access; the open succeeds, so the write below is tested on a valid handle.
    Opened o = c->open("\\F.TXT", 0);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(c->write(o.id, 0, "x"), err_access_denied);
    EXPECT_EQ(c->read(o.id, 0, 5).payload, Bytes{'f'});
    EXPECT_EQ(dir.read("F.TXT"), "f");
    EXPECT_TRUE(dir.exists("SUB/IN.TXT"));
}

} // namespace
