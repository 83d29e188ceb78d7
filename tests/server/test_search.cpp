// Find first / find next: templates, the attribute-mask rules, "." and "..",
// the volume label, and search values that need no server memory.
#include <fcntl.h>
#include <stdio.h>

#include <set>

#include "fixture.h"

using namespace test;
using namespace corvane;

namespace {

class Search : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        dir.write("A.TXT", "a");
        dir.write("B.DOC", "bb");
        dir.write("HID.TXT", "h");
        dir.write("SYS.TXT", "s");
        dir.mkdir("SUB");
        dir.write("SUB/IN.TXT", "in");
        // Hidden and system sit on separate files so that the mask tests can tell the two bits
        // apart.
        ASSERT_EQ(c->setattr(attr_hidden, "\\HID.TXT"), 0);
        ASSERT_EQ(c->setattr(attr_system, "\\SYS.TXT"), 0);
    }
};

TEST_F(Search, AttributeMaskRules)
{
    // Hidden, system and directory bits in the mask add such entries to the ordinary files and
    // never take any away; read-only and archive bits have no effect. 0x16 is hidden, system and
    // directory together. The order of the names is compared too.
    struct Case {
        uint8_t mask;
        std::vector<std::string> names;
    } cases[] = {
        // clang-format off
        {0x00, {fcb("A.TXT"), fcb("B.DOC")}},
        {attr_hidden, {fcb("A.TXT"), fcb("B.DOC"), fcb("HID.TXT")}},
        {attr_system, {fcb("A.TXT"), fcb("B.DOC"), fcb("SYS.TXT")}},
        {attr_directory, {fcb("A.TXT"), fcb("B.DOC"), fcb("SUB")}},
        {attr_read_only | attr_archive, {fcb("A.TXT"), fcb("B.DOC")}},
        {0x16, {fcb("A.TXT"), fcb("B.DOC"), fcb("HID.TXT"), fcb("SUB"), fcb("SYS.TXT")}},
        // clang-format on
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c->list("\\????????.???", k.mask, all11), k.names) << int(k.mask);
        EXPECT_EQ(c->last_find_status, err_no_more_files);
    }
}

TEST_F(Search, TemplatesInFcbForm)
{
    EXPECT_EQ(c->list("\\*.TXT", 0, "????????TXT"), std::vector<std::string>{fcb("A.TXT")});
    EXPECT_EQ(c->list("\\B.DOC", 0, fcb("B.DOC")), std::vector<std::string>{fcb("B.DOC")});
    // One "?" followed by seven spaces fits only names of a single character, with any extension.
    EXPECT_EQ(c->list("\\?.*", 0, "?       ???"), (std::vector<std::string>{fcb("A.TXT"), fcb("B.DOC")}));
    Found none = c->find_first(0, "\\*.XYZ");
    // A search without a match in an existing directory ends like a finished listing; only a
    // missing directory is a path error.
    EXPECT_EQ(none.status, err_no_more_files);
    EXPECT_EQ(c->find_first(0, "\\NODIR\\*.*").status, err_path_not_found);
}

TEST_F(Search, DotEntriesInSubdirectories)
{
    std::vector<Found> all;
    auto names = c->list("\\SUB\\*.*", attr_directory, all11, &all);
    // The dot entries are directories, so they come only with the directory bit, and ahead of the
    // files.
    ASSERT_EQ(names, (std::vector<std::string>{".          ", "..         ", fcb("IN.TXT")}));
    EXPECT_EQ(all[0].attr, attr_directory);
    EXPECT_EQ(all[2].size, 2u);
    EXPECT_EQ(c->list("\\SUB\\*.*", 0, all11), std::vector<std::string>{fcb("IN.TXT")});
    // No dot entries in the root.
    EXPECT_EQ(c->find_first(attr_directory, "\\*.*").name, fcb("A.TXT"));
}

TEST_F(Search, VolumeLabel)
{
    Found label = c->find_first(attr_volume, "\\*.*");
    ASSERT_EQ(label.status, 0);
    EXPECT_EQ(label.attr, attr_volume);
    EXPECT_EQ(c->find_next(label, attr_volume, all11).status, err_no_more_files); // label only
    // Asked from a subdirectory it is still the drive's label.
    EXPECT_EQ(c->find_first(attr_volume, "\\SUB\\*.*").name, label.name);
}

TEST_F(Search, FindNextNeedsNoServerState)
{
    Found first = c->find_first(0, "\\*.*");
    ASSERT_EQ(first.status, 0);
    Found second = c->find_next(first, 0, all11);
    Found again = c->find_next(first, 0, all11); // the same values, the same answer
    EXPECT_EQ(second.name, again.name);
    EXPECT_EQ(second.pos, again.pos);
    // Two interleaved searches of one directory do not disturb each other.
    auto b = other_client();
    Found other = b->find_first(0, "\\*.TXT");
    EXPECT_EQ(c->find_next(first, 0, all11).name, second.name);
    // HID.TXT and SYS.TXT also fit the template, but mask 0 leaves them out, so nothing follows
    // A.TXT.
    EXPECT_EQ(b->find_next(other, 0, "????????TXT").status, err_no_more_files);
    Found bogus = first;
    // A directory value the server never gave out ends the search quietly instead of reading some
    // other directory.
    bogus.dir = 0xBEEF;
    EXPECT_EQ(c->find_next(bogus, 0, all11).status, err_no_more_files);
}

TEST_F(Search, SizesAreCurrentAfterWrites)
{
    // Listing the file while it has one byte gives the server a chance to remember that size;
    // reusing it later would show 1 instead of 14.
    auto before = c->list("\\A.TXT", 0, fcb("A.TXT"));
    Opened o = c->open("\\A.TXT", 2);
    ASSERT_EQ(o.status, 0);
    c->write(o.id, 0, "longer content");
    c->close(o.id);
    std::vector<Found> all;
    c->list("\\A.TXT", 0, fcb("A.TXT"), &all);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].size, 14u);
}

TEST_F(Search, DeletingDuringAListingSkipsNothing)
{
    // Delete each entry as it is found, the way a program cleans a directory.
    for (int i = 0; i < 6; ++i) dir.write("SUB/F" + std::to_string(i) + ".TMP", "x");
    std::vector<std::string> seen;
    Found f = c->find_first(0, "\\SUB\\*.TMP");
    // Each file is deleted before the next is asked for. If the position were a plain index into
    // the remaining entries, F0, F2 and F4 would be seen and the rest skipped.
    while (f.status == 0) {
        seen.push_back(f.name);
        // The name is padded with spaces to eight characters, so cutting "F0      TMP" at the
        // first space leaves F0.
        std::string name = f.name.substr(0, f.name.find(' '));
        EXPECT_EQ(c->del("\\SUB\\" + name + ".TMP"), 0);
        f = c->find_next(f, 0, "????????TMP");
    }
    EXPECT_EQ(seen.size(), 6u);
}

} // namespace

namespace {

TEST_F(Search, ChangesMadeOnTheHostShowUp)
{
    // Catches a listing cache that is not revalidated.
    EXPECT_EQ(c->getattr("\\LATER.TXT").status, err_file_not_found);
    // The name was looked up while missing, so a remembered "not found" would show here. The
    // unlink further down checks the opposite, a remembered file that is gone.
    dir.write("LATER.TXT", "l");
    EXPECT_EQ(c->getattr("\\LATER.TXT").status, 0);
    auto names = c->list("\\*.TXT", 0, "????????TXT");
    EXPECT_NE(std::find(names.begin(), names.end(), fcb("LATER.TXT")), names.end());
    unlink(dir.at("LATER.TXT").c_str());
    EXPECT_EQ(c->open("\\LATER.TXT", 0).status, err_file_not_found);
    names = c->list("\\*.TXT", 0, "????????TXT");
    EXPECT_EQ(std::find(names.begin(), names.end(), fcb("LATER.TXT")), names.end());
}

// A search stays alive for as long as its client does, however many other
// directories other clients search meanwhile; it ends when its client
// starts over.
TEST_F(Search, SearchOutlivesThousandsOfOtherSearches)
{
    for (int i = 0; i < 5000; ++i) dir.mkdir("SUB/D" + std::to_string(i));
    dir.write("SUB/ZZ.TXT", "z");
    // IN.TXT and ZZ.TXT both match, so one more entry is left to find when the search goes on.
    Found first = c->find_first(0, "\\SUB\\*.TXT");
    ASSERT_EQ(first.status, 0);
    auto walker = other_client();
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(walker->find_first(attr_directory, "\\SUB\\D" + std::to_string(i) + "\\*.*").status, 0) << i;
    Found next = c->find_next(first, 0, "????????TXT");
    EXPECT_EQ(next.status, 0);
    // A different name shows that the search went on from its place and did not start again.
    EXPECT_NE(next.name, first.name);
}

// A directory longer than a 16-bit search position can count lists up to
// the last position and then ends: the position once wrapped to 0 and the
// listing began again for ever. Every entry shown is shown once, and the log
// says once that the rest is missing.
TEST_F(Search, DirectoryBeyondTheLastPositionListsToAnEnd)
{
    constexpr int files = 70000;
    for (int i = 0; i < files; ++i) {
        char name[32];
        snprintf(name, sizeof name, "SUB/F%07d.TXT", i);
        int fd = creat(dir.at(name).c_str(), 0644);
        ASSERT_GE(fd, 0) << name;
        close(fd);
    }
    std::vector<std::string> log;
    srv->set_log([&](const std::string& line) { log.push_back(line); });
    std::vector<Found> found;
    std::vector<std::string> names = c->list("\\SUB\\*.*", 0, all11, &found);
    EXPECT_EQ(c->last_find_status, err_no_more_files);
    // Slots 0 and 1 are "." and ".."; the top position means "ended".
    EXPECT_EQ(names.size(), 0xFFFEu - 2 + 1); // the entries at slots 2 .. 0xFFFE
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "an entry shown twice";
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back().pos, 0xFFFF);
    for (size_t i = 1; i < found.size(); ++i) ASSERT_GT(found[i].pos, found[i - 1].pos) << i;
    // Searching again ends again; one log line in all.
    Found last = found.back();
    EXPECT_EQ(c->find_next(last, 0, all11).status, err_no_more_files);
    EXPECT_EQ(c->list("\\SUB\\*.*", 0, all11).size(), names.size());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("70001 entries"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("not shown"), std::string::npos) << log[0];
}

} // namespace
