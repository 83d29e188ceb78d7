// Names: 8.3 host names shown as themselves upper-cased, short names for the
// rest that stay the same across listings, directory changes and restarts,
// case-insensitive lookups, and unrepresentable names hidden.
#include <sys/stat.h>

#include <algorithm>

#include "fixture.h"
#include "server/dos_names.h"

using namespace test;
using namespace corvane;

namespace {

const auto cp437 = CodePage::load(437);

TEST(DosNames, ValidityOfHostNames)
{
    struct Case {
        const char* host;
        bool valid;
    } cases[] = {
        // clang-format off
        {"README.TXT", true}, {"readme.txt", true}, {"A", true},        {"12345678.123", true},
        {"123456789", false}, {"A.1234", false},    {"A.B.C", false},   {".bashrc", false},
        {"with space", false}, {"tail.", false},    {"CON", false},     {"con.txt", false},
        {"LPT1.DAT", false},  {"COM0", true},       {"a+b", false},
        // National characters of the page show as themselves, others do not.
        {"café.txt", true},   {"ÄRGER.TXT", true},  {"ğ.txt", false},   {"日本", false},
        {"\xe9t\xe9.txt", false},                   // Latin-1 bytes, not UTF-8
        // Inner blanks are name characters; trailing ones would be padding.
        {"a b.txt", true},    {"ab .txt", false},   {"ab.t x", true},   {"ab.tx ", false},
        {" ab.txt", true},    {" ab .txt", false},   {"\x7f.txt", true},  {"\xc2\xa0.txt", true}, // DEL, FFh (no-break space)
        // clang-format on
    };
    for (const Case& k : cases) {
        FcbName f;
        EXPECT_EQ(host_name_as_dos(k.host, *cp437, f), k.valid) << k.host;
    }
}

TEST(DosNames, ShortNamesAreDeterministicAndValid)
{
    FcbName a = mangle_host_name("A long document.html", *cp437, 0);
    EXPECT_EQ(a, mangle_host_name("A long document.html", *cp437, 0));
    EXPECT_NE(a, mangle_host_name("A long document.html", *cp437, 1));
    EXPECT_NE(a, mangle_host_name("A long documenT.html", *cp437, 0));
    std::string text = fcb_to_text(a);
    FcbName back;
    EXPECT_TRUE(parse_dos_component(text, false, *cp437, back)) << text;
    EXPECT_EQ(back, a);
    EXPECT_EQ(text.substr(text.size() - 4), ".HTM");
    FcbName weird = mangle_host_name("\xe6\x97\xa5\xe6\x9c\xac", *cp437, 0);
    EXPECT_TRUE(parse_dos_component(fcb_to_text(weird), false, *cp437, back)) << fcb_to_text(weird);
    // The prefix keeps what the page can show, upper-cased as DOS does.
    EXPECT_EQ(fcb_to_text(mangle_host_name("ärgerlich lange.txt", *cp437, 0)).substr(0, 4), "\x8eRG~");
    EXPECT_EQ(fcb_to_text(mangle_host_name("ğüş long.txt", *cp437, 0)).substr(0, 4), "\x9aLO~");
}

class Names : public ServerTest {};

TEST_F(Names, LongNamesGetStableShortNames)
{
    dir.write("Quarterly report.docx", "q");
    dir.write("short.txt", "s");
    auto names = c->list("\\*.*", 0, all11);
    ASSERT_EQ(names.size(), 2u);
    std::string long_short = names[0] == fcb("SHORT.TXT") ? names[1] : names[0];
    EXPECT_NE(long_short, fcb("SHORT.TXT"));
    // More files, even ones sorting earlier, leave the short name as it was.
    dir.write("Aaa long name first.docx", "a");
    dir.write("Quarterly report 2.docx", "b");
    auto after = c->list("\\*.*", 0, all11);
    EXPECT_NE(std::find(after.begin(), after.end(), long_short), after.end());
    // The short name opens the long-named file.
    std::string dos = dos_text(long_short);
    Opened o = c->open("\\" + dos, 0);
    ASSERT_EQ(o.status, 0) << dos;
    EXPECT_EQ(o.name, long_short);
    EXPECT_EQ(c->read(o.id, 0, 10).payload, Bytes{'q'});
}

TEST_F(Names, ShortNamesSurviveARestart)
{
    for (int i = 0; i < 20; ++i) dir.write("long file name number " + std::to_string(i) + ".text", "x");
    auto before = c->list("\\*.*", 0, all11);
    ASSERT_EQ(before.size(), 20u);
    start(); // a new server on the same directory
    EXPECT_EQ(c->list("\\*.*", 0, all11), before);
}

TEST_F(Names, CaseInsensitiveLookupAndCaseClashes)
{
    dir.write("mixed.Txt", "m");
    EXPECT_EQ(c->getattr("\\MIXED.TXT").status, 0);
    EXPECT_EQ(c->getattr("\\mixed.txt").status, 0);
    dir.write("MIXED.TXT", "upper");
    auto names = c->list("\\*.*", 0, all11);
    ASSERT_EQ(names.size(), 2u);
    // "mixed.Txt" was shown as MIXED.TXT first and keeps the name; the
    // newcomer with the same DOS name gets a short name.
    EXPECT_EQ(std::count(names.begin(), names.end(), fcb("MIXED.TXT")), 1);
    Opened o = c->open("\\MIXED.TXT", 0);
    EXPECT_EQ(c->read(o.id, 0, 10).payload, (Bytes{'m'}));
    // On a first reading of the directory the host order decides.
    start();
    names = c->list("\\*.*", 0, all11);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], fcb("MIXED.TXT"));
    o = c->open("\\MIXED.TXT", 0);
    EXPECT_EQ(c->read(o.id, 0, 10).payload, (Bytes{'u', 'p', 'p', 'e', 'r'}));
}

// A host file named exactly like a short name already shown takes nothing
// from the long-named file, neither at once nor when the server reads the
// directory again, nor after a restart.
TEST_F(Names, IssuedShortNameIsNotTakenOverByAHostFileOfThatName)
{
    dir.write("Long name.txt", "long");
    auto names = c->list("\\*.*", 0, all11);
    ASSERT_EQ(names.size(), 1u);
    std::string issued = dos_text(names[0]);
    dir.write(issued, "newcomer");
    auto reads_long = [&](const char* when) {
        Opened o = c->open("\\" + issued, 0);
        ASSERT_EQ(o.status, 0) << when;
        EXPECT_EQ(c->read(o.id, 0, 10).payload, (Bytes{'l', 'o', 'n', 'g'})) << when;
        c->close(o.id);
        auto now = c->list("\\*.*", 0, all11);
        EXPECT_EQ(now.size(), 2u) << when;
    };
    reads_long("right after");
    // Many other directories push this one out of the listing cache.
    for (int i = 0; i < 80; ++i) {
        std::string d = "D" + std::to_string(i);
        dir.mkdir(d);
        c->list("\\" + d + "\\*.*", 0, all11);
    }
    reads_long("after the directory was read again");
    start();
    reads_long("after a restart");
}

// Creating, renaming and deleting in a big directory changes its listing
// entry by entry: the directory is read once, not once per change.
TEST_F(Names, ChangesInABigDirectoryDoNotReadItAgain)
{
    for (int i = 0; i < 500; ++i) dir.write("F" + std::to_string(i) + ".DAT", "x");
    ASSERT_EQ(c->getattr("\\F1.DAT").status, 0);
    uint64_t scans = srv->dir_scans();
    for (int i = 0; i < 50; ++i) {
        std::string n = "\\N" + std::to_string(i) + ".DAT";
        Opened o = c->create(n);
        ASSERT_EQ(o.status, 0) << n;
        c->close(o.id);
        ASSERT_EQ(c->rename(n, "\\R" + std::to_string(i) + ".DAT"), 0);
        ASSERT_EQ(c->del("\\R" + std::to_string(i) + ".DAT"), 0);
        ASSERT_EQ(c->setattr(attr_hidden, "\\F" + std::to_string(i) + ".DAT"), 0);
    }
    // A change made on the host shows without a read of the directory.
    dir.write("HOST.TXT", "h");
    EXPECT_EQ(c->getattr("\\HOST.TXT").status, 0);
    EXPECT_EQ(c->getattr("\\F3.DAT").attr & attr_hidden, attr_hidden);
    EXPECT_EQ(c->list("\\*.*", 0x06, all11).size(), 501u);
    EXPECT_EQ(srv->dir_scans(), scans);
}

TEST_F(Names, UnusableEntriesAreHidden)
{
    dir.write("OK.TXT", "ok");
    mkfifo(dir.at("PIPE").c_str(), 0644);             // opening it would block
    symlink("/etc/passwd", dir.at("PASSWD").c_str()); // leads out of the share
    symlink("OK.TXT", dir.at("LINK.TXT").c_str());    // stays inside: shown
    auto names = c->list("\\*.*", 0x16, all11);
    EXPECT_EQ(names, (std::vector<std::string>{fcb("LINK.TXT"), fcb("OK.TXT")}));
    EXPECT_EQ(c->open("\\PIPE", 0).status, err_file_not_found);
    EXPECT_EQ(c->open("\\PASSWD", 0).status, err_file_not_found);
    Opened o = c->open("\\LINK.TXT", 0);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(c->read(o.id, 0, 10).payload, (Bytes{'o', 'k'}));
}

// Listings kept current by change notification and listings revalidated by
// time stamp (where no watch can be had) agree: every change, by a client or
// on the host, shows at once, and issued names stay put.
class ListingModes : public ServerTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ServerOptions o;
        o.watch_directories = GetParam();
        start(o);
    }
    // Without watches a host change shows once the directory's time stamp
    // has moved, which takes a tick of the file-system clock.
    void host_changed() const
    {
        if (!GetParam()) usleep(20000);
    }
};

TEST_P(ListingModes, EveryChangeShowsAtOnce)
{
    dir.write("Long name.txt", "l");
    dir.mkdir("SUB");
    auto names = c->list("\\*.*", 0, all11);
    ASSERT_EQ(names.size(), 1u);
    const std::string issued = names[0];
    auto sorted = [&](uint8_t mask) {
        auto v = c->list("\\*.*", mask, all11);
        std::sort(v.begin(), v.end());
        return v;
    };
    Opened o = c->create("\\NEW.TXT");
    ASSERT_EQ(o.status, 0);
    c->close(o.id);
    host_changed();
    dir.write("HOST.TXT", "h");
    EXPECT_EQ(sorted(0), (std::vector<std::string>{fcb("HOST.TXT"), issued, fcb("NEW.TXT")}));
    EXPECT_EQ(c->rename("\\NEW.TXT", "\\SUB\\MOVED.TXT"), 0);
    EXPECT_EQ(c->list("\\SUB\\*.*", 0, all11), std::vector<std::string>{fcb("MOVED.TXT")});
    host_changed();
    ASSERT_EQ(unlink(dir.at("HOST.TXT").c_str()), 0);
    ASSERT_EQ(rename(dir.at("Long name.txt").c_str(), dir.at("Other long name.txt").c_str()), 0);
    ASSERT_EQ(rename(dir.at("Other long name.txt").c_str(), dir.at("Long name.txt").c_str()), 0);
    EXPECT_EQ(sorted(0), std::vector<std::string>{issued});
    EXPECT_EQ(c->setattr(attr_hidden, "\\" + dos_text(issued)), 0);
    EXPECT_TRUE(c->list("\\*.*", 0, all11).empty());
    EXPECT_EQ(sorted(attr_hidden), std::vector<std::string>{issued});
    EXPECT_EQ(c->del("\\SUB\\MOVED.TXT"), 0);
    EXPECT_TRUE(c->list("\\SUB\\*.*", 0, all11).empty());
    EXPECT_EQ(c->rmdir("\\SUB"), 0);
    EXPECT_EQ(c->chdir("\\SUB"), err_path_not_found);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Watch, ListingModes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "watched" : "revalidated"; });
// clang-format on

} // namespace
