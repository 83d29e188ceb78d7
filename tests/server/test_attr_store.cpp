// Hidden and system bits survive a restart, in the extended attribute and in
// the sidecar used where user xattrs are unsupported; the sidecar stays
// invisible, follows renames and does not keep a directory from going.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <future>

#include "fixture.h"
#include "server/attr_store.h"

using namespace test;
using namespace corvane;

namespace {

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

bool user_writable(const TempDir& d, const std::string& rel)
{
    struct stat st;
    return stat(d.at(rel).c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

// Every change of attributes works on a file that is read-only, by any
// account that owns the share: an unprivileged owner may not write the
// xattr of a file without write permission, which once made a read-only
// file impossible to change back (and to delete).
TEST_P(AttrStoreModes, ReadOnlyFileTakesEveryChange)
{
    dir.write("F.TXT", "f");
    struct Step {
        uint8_t attr;
    } steps[] = {
        {attr_read_only},
        {attr_read_only | attr_hidden},                // bits alone on a read-only file
        {attr_read_only | attr_system | attr_archive}, // again
        {attr_hidden},                                 // writable, bits change
        {attr_read_only | attr_hidden},                // read-only, same bits
        {0},                                           // writable, bits change
        {attr_read_only | attr_archive},               // both
        {attr_archive},
    };
    for (const Step& k : steps) {
        SCOPED_TRACE(int(k.attr));
        ASSERT_EQ(c->setattr(k.attr, "\\F.TXT"), 0);
        EXPECT_EQ(c->getattr("\\F.TXT").attr, k.attr);
        EXPECT_EQ(user_writable(dir, "F.TXT"), !(k.attr & attr_read_only));
        start(opt);
        EXPECT_EQ(c->getattr("\\F.TXT").attr, k.attr) << "after a restart";
    }
    // A read-only file is refused deletion until made writable again.
    ASSERT_EQ(c->setattr(attr_read_only, "\\F.TXT"), 0);
    EXPECT_EQ(c->del("\\F.TXT"), err_access_denied);
    ASSERT_EQ(c->setattr(0, "\\F.TXT"), 0);
    EXPECT_EQ(c->del("\\F.TXT"), 0);
    EXPECT_FALSE(dir.exists("F.TXT"));
    EXPECT_FALSE(dir.exists(attr_sidecar_name)) << "no journal record left behind";
}

// A file created read-only and then written keeps its archive bit.
TEST_P(AttrStoreModes, ReadOnlyFileWrittenWhileOpenKeepsArchive)
{
    dir.write("F.TXT", "f");
    Opened o = c->open("\\F.TXT", 2);
    ASSERT_EQ(o.status, 0);
    ASSERT_EQ(c->setattr(attr_read_only, "\\F.TXT"), 0);
    c->write(o.id, 0, "g");
    c->close(o.id);
    EXPECT_EQ(c->getattr("\\F.TXT").attr, attr_read_only | attr_archive);
    EXPECT_FALSE(user_writable(dir, "F.TXT"));
}

// Runs `op` against a server of its own in a child process that stops dead,
// as a kill would, before host step number `stop_at` of the attribute store.
// True when the operation finished without reaching that step; a failed
// operation fails the test and counts as finished, ending the caller's walk.
bool run_until_step(const std::string& share, AttrStoreMode mode, int stop_at,
                    const std::function<bool(DosClient&)>& op)
{
    constexpr int killed = 3;
    pid_t pid = fork();
    if (pid == 0) {
        int n = 0;
        ServerOptions o;
        o.own_mac = server_mac;
        o.attr_store = mode;
        o.host_step = [&](const char*) {
            if (n++ == stop_at) _exit(killed);
        };
        std::string err;
        auto srv = Server::create({{'C', share, false}}, o, err);
        if (!srv) _exit(1);
        InProcess link(*srv);
        DosClient c(link, client_mac, server_mac, drive_c);
        _exit(op(c) ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    bool was_killed = WIFEXITED(status) && WEXITSTATUS(status) == killed;
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || was_killed)) << "child status " << status;
    return !was_killed;
}

// A set-attributes killed at any step reads, on the next start, as all the
// old attributes or all the new, and the host file agrees with what is read.
TEST_P(AttrStoreModes, SetAttributesKilledAtEachStepIsAllOrNothing)
{
    struct Change {
        uint8_t from, to;
    } changes[] = {
        // clang-format off
        {attr_archive,                  attr_read_only | attr_hidden},
        {attr_read_only | attr_hidden,  attr_system},
        {attr_read_only,                attr_read_only | attr_hidden | attr_system},
        {attr_read_only | attr_archive, attr_archive},
        // clang-format on
    };
    for (const Change& k : changes) {
        for (int stop_at = 0;; ++stop_at) {
            SCOPED_TRACE(testing::Message() << int(k.from) << " -> " << int(k.to) << ", killed at step " << stop_at);
            dir.write("F.TXT", "f");
            start(opt);
            ASSERT_EQ(c->setattr(k.from, "\\F.TXT"), 0);
            srv.reset();
            bool finished = run_until_step(dir.path, GetParam(), stop_at,
                                           [&](DosClient& d) { return d.setattr(k.to, "\\F.TXT") == 0; });
            start(opt);
            uint8_t seen = c->getattr("\\F.TXT").attr;
            if (finished) { EXPECT_EQ(seen, k.to); }
            EXPECT_TRUE(seen == k.from || seen == k.to) << int(seen);
            EXPECT_EQ(user_writable(dir, "F.TXT"), !(seen & attr_read_only));
            start(opt);
            EXPECT_EQ(c->getattr("\\F.TXT").attr, seen) << "the same after another restart";
            ASSERT_EQ(c->setattr(0, "\\F.TXT"), 0);
            ASSERT_EQ(c->del("\\F.TXT"), 0);
            if (finished) break;
        }
    }
}

// A rename killed at any step leaves the entry under its old name or its
// new one, never both or neither, with every bit it had: on a share without
// user xattrs the sidecar was once written twice, the old name out first,
// and a kill between the two lost hidden and system.
TEST_P(AttrStoreModes, RenameKilledAtEachStepKeepsTheBits)
{
    // (DOS moves no directory into another one.)
    struct Case {
        const char *from, *to; // DOS paths; host names are the same
        bool dir;
    } cases[] = {
        // clang-format off
        {"\\SUB\\F.TXT", "\\SUB\\G.TXT", false},
        {"\\SUB\\F.TXT", "\\OTHER\\G.TXT", false},
        {"\\SUB\\D", "\\SUB\\E", true},
        // clang-format on
    };
    const uint8_t bits = attr_hidden | attr_system;
    auto host = [](const char* dos) {
        std::string h = dos + 1;
        std::replace(h.begin(), h.end(), '\\', '/');
        return h;
    };
    for (const Case& k : cases) {
        for (int stop_at = 0;; ++stop_at) {
            SCOPED_TRACE(testing::Message() << k.from << " -> " << k.to << ", killed at step " << stop_at);
            dir.mkdir("SUB");
            dir.mkdir("OTHER");
            dir.write("SUB/KEEP.TXT", "k"); // a neighbour whose record must stay
            if (k.dir)
                dir.mkdir(host(k.from));
            else
                dir.write(host(k.from), "f");
            start(opt);
            ASSERT_EQ(c->setattr(attr_hidden, "\\SUB\\KEEP.TXT"), 0);
            ASSERT_EQ(c->setattr(bits | (k.dir ? attr_directory : 0), k.from), 0);
            srv.reset();
            bool finished = run_until_step(dir.path, GetParam(), stop_at,
                                           [&](DosClient& d) { return d.rename(k.from, k.to) == 0; });
            start(opt);
            bool at_old = dir.exists(host(k.from)), at_new = dir.exists(host(k.to));
            EXPECT_NE(at_old, at_new);
            if (finished) { EXPECT_TRUE(at_new); }
            const char* now = at_new ? k.to : k.from;
            EXPECT_EQ(c->getattr(now).attr, bits | (k.dir ? attr_directory : 0)) << now;
            EXPECT_EQ(c->getattr("\\SUB\\KEEP.TXT").attr, attr_hidden);
            // Once the server has read both directories, a new entry under
            // the name given up takes no bits left behind by the crash.
            const char* gone = at_new ? k.from : k.to;
            EXPECT_EQ(c->getattr(gone).status, err_file_not_found);
            if (k.dir)
                dir.mkdir(host(gone));
            else
                dir.write(host(gone), "n");
            start(opt);
            uint8_t fresh = c->getattr(gone).attr;
            EXPECT_EQ(fresh & (attr_hidden | attr_system), 0) << gone;
            nftw(
                dir.at("SUB").c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
                FTW_DEPTH | FTW_PHYS);
            nftw(
                dir.at("OTHER").c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
                FTW_DEPTH | FTW_PHYS);
            if (finished) break;
        }
    }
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
    bool writable(const std::string& rel) const { return user_writable(dir, rel); }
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
