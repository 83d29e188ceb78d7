// National characters in names: a client speaks bytes of its DOS code page
// (named in its queries, or the server's --codepage), the host keeps UTF-8.
// Host names the page can show appear as themselves, DOS names with such
// bytes create, open, rename and delete the UTF-8 host names, every byte
// DOS's FAT takes works, and what the page cannot show gets short names that
// stay as they are.
#include <algorithm>

#include "fixture.h"

using namespace test;
using namespace corvane;

namespace {

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

bool has(const std::vector<std::string>& names, const std::string& fcb11)
{
    return std::find(names.begin(), names.end(), fcb11) != names.end();
}

class NationalNames : public ServerTest {};

TEST_F(NationalNames, HostNamesShowInThePageOfTheClient)
{
    dir.write("café.txt", "c");
    dir.write("Ärger.txt", "a");
    dir.write("über.txt", "u");
    dir.write("RÉSUMÉ.DOC", "r");
    for (uint16_t page : {0, 437}) { // none named: the server's default, 437
        c->set_code_page(page);
        EXPECT_EQ(sorted(c->list("\\*.*", 0, all11)),
                  sorted({fcb("CAF\x90.TXT"), fcb("\x8ERGER.TXT"),
                          fcb("\x9A"
                              "BER.TXT"),
                          fcb("R\x90SUM\x90.DOC")}))
            << page;
    }
    struct Case {
        const char* dos; // page 437 bytes, as DOS sends them
        char content;
    } cases[] = {{"\\CAF\x90.TXT", 'c'},
                 {"\\\x8ERGER.TXT", 'a'},
                 {"\\\x9A"
                  "BER.TXT",
                  'u'},
                 {"\\R\x90SUM\x90.DOC", 'r'}};
    for (const Case& k : cases) {
        Opened o = c->open(k.dos, 0);
        ASSERT_EQ(o.status, 0) << k.dos;
        EXPECT_EQ(c->read(o.id, 0, 10).payload, Bytes{static_cast<uint8_t>(k.content)}) << k.dos;
        c->close(o.id);
    }
}

TEST_F(NationalNames, DosNamesMakeUtf8HostNames)
{
    c->set_code_page(437);
    Opened o = c->create("\\N\x9A.TXT");
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.name, fcb("N\x9A.TXT"));
    ASSERT_EQ(c->write(o.id, 0, "data"), 0);
    c->close(o.id);
    EXPECT_EQ(dir.read("NÜ.TXT"), "data");
    ASSERT_EQ(c->mkdir("\\\x8E"
                       "DIR"),
              0);
    EXPECT_TRUE(dir.exists("ÄDIR"));
    EXPECT_EQ(c->chdir("\\\x8E"
                       "DIR"),
              0);
    ASSERT_EQ(c->rename("\\N\x9A.TXT",
                        "\\\x8E"
                        "DIR\\\x94L.TXT"),
              0);
    EXPECT_EQ(dir.read("ÄDIR/ÖL.TXT"), "data");
    EXPECT_EQ(c->list("\\\x8E"
                      "DIR\\*.*",
                      0, all11),
              std::vector<std::string>{fcb("\x99L.TXT")});
    EXPECT_EQ(c->del("\\\x8E"
                     "DIR\\\x99L.TXT"),
              0);
    EXPECT_EQ(c->rmdir("\\\x8E"
                       "DIR"),
              0);
    EXPECT_FALSE(dir.exists("ÄDIR"));
}

// Blanks inside a name, 7Fh, FFh and E5h as the first byte are names the
// kernels' FAT takes; each makes a host name and lists back as it was sent.
TEST_F(NationalNames, EveryByteTheFatTakesWorks)
{
    c->set_code_page(437);
    struct Case {
        const char* dos;
        const char* host;
    } cases[] = {
        // clang-format off
        {"\\X Y.TXT",        "X Y.TXT"},
        {"\\AB.C D",         "AB.C D"},
        {"\\\x7F.TXT",       "\x7F.TXT"},
        {"\\\xFF.TXT",       "\xC2\xA0.TXT"}, // FFh is the no-break space in 437
        {"\\\xE5" "AB.TXT",  "σAB.TXT"},      // E5h first: sigma, no deleted entry
        {"\\\xE1.TXT",       "ß.TXT"},
        // clang-format on
    };
    for (const Case& k : cases) {
        Opened o = c->create(k.dos);
        ASSERT_EQ(o.status, 0) << k.dos;
        c->close(o.id);
        EXPECT_TRUE(dir.exists(k.host)) << k.dos;
        std::string sent = std::string(k.dos).substr(1);
        EXPECT_TRUE(has(c->list("\\*.*", 0, all11), fcb(sent))) << k.dos;
        EXPECT_EQ(c->getattr(k.dos).status, 0) << k.dos;
        EXPECT_EQ(c->del(k.dos), 0) << k.dos;
        EXPECT_FALSE(dir.exists(k.host)) << k.dos;
    }
    // MS-DOS sends 05h for a first byte E5h (as its FAT stores it): the
    // same name.
    Opened e5 = c->create(
        "\\\x05"
        "AB.TXT");
    ASSERT_EQ(e5.status, 0);
    EXPECT_EQ(e5.name,
              fcb("\xE5"
                  "AB.TXT"));
    c->close(e5.id);
    EXPECT_TRUE(dir.exists("σAB.TXT"));
    EXPECT_EQ(c->getattr("\\\xE5"
                         "AB.TXT")
                  .status,
              0);
    EXPECT_EQ(c->list("\\\x05*.*", 0, all11),
              std::vector<std::string>{fcb("\xE5"
                                           "AB.TXT")});
    EXPECT_EQ(c->del("\\\x05"
                     "AB.TXT"),
              0);
    // Blanks at the end of a part are padding: "AB .TXT" is AB.TXT.
    Opened o = c->create("\\AB .TXT ");
    ASSERT_EQ(o.status, 0);
    c->close(o.id);
    EXPECT_TRUE(dir.exists("AB.TXT"));
}

TEST_F(NationalNames, ABytePageHasNoCharacterForIsRefused)
{
    c->set_code_page(857); // D5h stands for nothing in 857
    EXPECT_EQ(c->create("\\\xD5.TXT").status, err_path_not_found);
    EXPECT_EQ(c->mkdir("\\\xD5"), err_path_not_found);
    c->set_code_page(437);
    Opened o = c->create("\\OK.TXT");
    ASSERT_EQ(o.status, 0);
    c->close(o.id);
    c->set_code_page(857);
    EXPECT_EQ(c->rename("\\OK.TXT", "\\\xD5.TXT"), err_path_not_found);
    EXPECT_TRUE(dir.exists("OK.TXT"));
}

// Two machines, pages 437 and 857, on one share: each sees the characters of
// its own page and short names for the rest, and both reach the same files.
TEST_F(NationalNames, EachClientSeesItsOwnPage)
{
    dir.write("ğüş.txt", "turkish");
    dir.write("café.txt", "french");
    auto turkish = other_client();
    turkish->set_code_page(857);
    c->set_code_page(437);
    auto in_437 = c->list("\\*.*", 0, all11);
    auto in_857 = turkish->list("\\*.*", 0, all11);
    ASSERT_EQ(in_437.size(), 2u);
    ASSERT_EQ(in_857.size(), 2u);
    EXPECT_TRUE(has(in_857, fcb("\xA6\x9A\x9E.TXT")));
    EXPECT_TRUE(has(in_857, fcb("CAF\x90.TXT")));
    EXPECT_TRUE(has(in_437, fcb("CAF\x90.TXT")));
    std::string short_437 = in_437[0] == fcb("CAF\x90.TXT") ? in_437[1] : in_437[0];
    EXPECT_NE(short_437.find('~'), std::string::npos) << short_437;
    Opened a = c->open("\\" + dos_text(short_437), 0);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(c->read(a.id, 0, 20).payload, as_bytes("turkish"));
    c->close(a.id);
    Opened b = turkish->open("\\\xA6\x9A\x9E.TXT", 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(turkish->read(b.id, 0, 20).payload, as_bytes("turkish"));
    turkish->close(b.id);
    // A change by one is seen by the other in its page.
    Opened n = turkish->create(
        "\\\x9E"
        "EY.TXT");
    ASSERT_EQ(n.status, 0);
    turkish->close(n.id);
    EXPECT_TRUE(dir.exists("ŞEY.TXT"));
    auto now_437 = c->list("\\*.*", 0, all11);
    ASSERT_EQ(now_437.size(), 3u);
    EXPECT_EQ(turkish
                  ->getattr("\\\x9E"
                            "EY.TXT")
                  .status,
              0);
    std::string new_437;
    for (const std::string& name : now_437)
        if (!has(in_437, name)) new_437 = name;
    EXPECT_EQ(new_437.substr(0, 3), "EY~"); // no S cedilla in 437
    EXPECT_EQ(c->del("\\" + dos_text(new_437)), 0);
    EXPECT_FALSE(dir.exists("ŞEY.TXT"));
    EXPECT_EQ(turkish
                  ->getattr("\\\x9E"
                            "EY.TXT")
                  .status,
              err_file_not_found);
}

// Names outside the page stay short names distinct from real ones, the same
// after a restart; a real name that looks like one does not take it over.
TEST_F(NationalNames, ShortNamesForWhatThePageCannotShowAreStable)
{
    c->set_code_page(437);
    dir.write("ğ.txt", "1");
    dir.write("ş.txt", "2");
    dir.write("日本.txt", "3");
    dir.write("naïve résumé.doc", "4");
    dir.write("plain.txt", "5");
    auto before = sorted(c->list("\\*.*", 0, all11));
    ASSERT_EQ(before.size(), 5u);
    EXPECT_EQ(std::set<std::string>(before.begin(), before.end()).size(), 5u);
    start();
    c->set_code_page(437);
    EXPECT_EQ(sorted(c->list("\\*.*", 0, all11)), before);
    for (const std::string& n : before) {
        Opened o = c->open("\\" + dos_text(n), 0);
        EXPECT_EQ(o.status, 0) << n;
        c->close(o.id);
    }
}

TEST_F(NationalNames, TheServersPageServesClientsThatNameNone)
{
    ServerOptions o;
    o.code_page = 857;
    start(o);
    dir.write("ğ.txt", "g");
    EXPECT_EQ(c->list("\\*.*", 0, all11), std::vector<std::string>{fcb("\xA6.TXT")});
    c->set_code_page(437);
    EXPECT_NE(c->list("\\*.*", 0, all11), std::vector<std::string>{fcb("\xA6.TXT")});
    c->set_code_page(4711); // unknown: the server's own
    EXPECT_EQ(c->list("\\*.*", 0, all11), std::vector<std::string>{fcb("\xA6.TXT")});
}

// The kernel upper-cases with its table before the name reaches the server;
// a lower-case national byte that arrives anyway finds the same file.
TEST_F(NationalNames, LowerCaseBytesAreUpperCasedAsDosDoes)
{
    c->set_code_page(437);
    dir.write("über.txt", "u");
    EXPECT_EQ(c->getattr("\\\x81"
                         "ber.txt")
                  .status,
              0);
    EXPECT_EQ(c->list("\\\x81*.*", 0, all11),
              std::vector<std::string>{fcb("\x9A"
                                           "BER.TXT")});
}

} // namespace
