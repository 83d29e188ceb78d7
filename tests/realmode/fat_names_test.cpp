// Name calls a DOS program makes on F: that must answer as the kernel's own
// FAT drive does, on both builds and each lab DOS flavour: device names in
// a path ("IF EXIST F:\DIR\NUL", output sent to F:\DIR\NUL), the volume label
// searched from a subdirectory, the refusals of rename, RD and DEL, the
// space-padded names of OpenDOS's FCB calls, names with a blank first,
// doubled backslashes and FIND ".." beneath the root.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "lab_pc.h"

namespace {

// Every name in the share on the host, directories as "NAME/".
std::set<std::string> host_tree(const fs::path& share)
{
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(share)) {
        std::string rel = fs::relative(e.path(), share).string();
        out.insert(e.is_directory() ? rel + "/" : rel);
    }
    return out;
}

class FatNames : public BuildRow<DosFlavour> {
public:
    using BuildRow::BuildRow;
};

// Catches "IF EXIST F:\SUB\NUL" being false for an existing directory,
// output to F:\SUB\NUL failing, and a device name becoming a host file.
TABLE_TEST(Flavours, FatNames, DeviceNamesAreDevices, every_flavour, flavour_row)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, row(), build()));
    fs::create_directories(pc.root / "share" / "SUB");
    const std::set<std::string> before = host_tree(pc.root / "share");
    DosFiles& f = pc.files();
    struct Find {
        const char* path;
        uint8_t mask;
        uint16_t status;
    } finds[] = {
        // clang-format off
        {"F:\\SUB\\NUL", 0x06, 0},      // IF EXIST of MS-DOS 8
        {"F:\\SUB\\NUL", 0x07, 0},      // of OpenDOS
        {"F:\\NUL", 0x00, 0},           // of FreeCOM, in the root
        {"F:\\SUB\\nul.txt", 0x00, 0},
        {"F:\\SUB\\CON", 0x00, 0},
        {"F:\\SUB\\CLOCK$", 0x00, 0},
        {"F:\\MISSING\\NUL", 0x06, err_path_not_found},
        {"F:\\SUB\\N?L", 0x06, err_no_more_files},
        // clang-format on
    };
    for (const Find& k : finds) {
        FoundFile found;
        EXPECT_EQ(f.find_first(k.path, k.mask, found), k.status) << k.path;
        if (k.status == 0) { EXPECT_EQ(found.attr, 0x40) << k.path; }
    }
    FileAttr a;
    EXPECT_EQ(f.get_attr("F:\\SUB\\NUL", a), err_file_not_found);

    // ECHO x > F:\SUB\NUL, then TYPE F:\SUB\NUL.
    uint16_t h = 0, written = 0;
    ASSERT_EQ(f.create("F:\\SUB\\NUL", 0, h), 0);
    EXPECT_EQ(f.write(h, std::vector<uint8_t>{'x', '\r', '\n'}, written), 0);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(f.close(h), 0);
    ASSERT_EQ(f.open("F:\\SUB\\NUL", 0, h), 0);
    std::vector<uint8_t> data;
    EXPECT_EQ(f.read(h, 100, data), 0);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(f.close(h), 0);

    // The other devices are the DOS machine's own: never a file on F:.
    EXPECT_EQ(f.create("F:\\SUB\\CLOCK$", 0, h), err_access_denied);
    EXPECT_EQ(f.create("F:\\CON", 0, h), err_access_denied);
    EXPECT_EQ(f.create("F:\\MISSING\\NUL", 0, h), err_path_not_found);
    EXPECT_EQ(f.create("F:\\SUB\\NUL\\X.TXT", 0, h), err_path_not_found);
    EXPECT_EQ(f.mkdir("F:\\SUB\\NUL"), err_access_denied);
    EXPECT_EQ(f.remove("F:\\SUB\\NUL"), err_access_denied);
    EXPECT_EQ(host_tree(pc.root / "share"), before);
}

// Catches VOL and DIR showing no label while a subdirectory is current.
TABLE_TEST(Flavours, FatNames, VolumeLabelFromASubdirectory, every_flavour, flavour_row)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, row(), build()));
    fs::create_directories(pc.root / "share" / "SUB");
    DosFiles& f = pc.files();
    FoundFile root, sub;
    ASSERT_EQ(f.find_first("F:\\????????.???", 0x08, root), 0);
    ASSERT_EQ(f.chdir("F:\\SUB"), 0);
    ASSERT_EQ(f.find_first("F:????????.???", 0x08, sub), 0);
    EXPECT_EQ(sub.attr, 0x08);
    EXPECT_EQ(sub.name, root.name);
    EXPECT_EQ(f.find_next(sub), err_no_more_files);
}

// Catches a rename onto its own name or of a directory into another one
// succeeding, and RD of a file or DEL of a directory answering otherwise
// than the FAT drive.
TABLE_TEST(Flavours, FatNames, RefusalsAsOnFat, every_flavour, flavour_row)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, row(), build()));
    fs::create_directories(pc.root / "share" / "D1");
    fs::create_directories(pc.root / "share" / "SUB");
    const std::set<std::string> before = host_tree(pc.root / "share");
    DosFiles& f = pc.files();
    EXPECT_EQ(f.rename("F:\\R.TXT", "F:\\R.TXT"), err_access_denied);
    EXPECT_EQ(f.rename("F:\\R.TXT", "F:\\r.txt"), err_access_denied);
    EXPECT_EQ(f.rename("F:\\D1", "F:\\SUB\\D1"), err_access_denied);
    EXPECT_EQ(f.rmdir("F:\\R.TXT"), err_access_denied);
    EXPECT_EQ(f.remove("F:\\SUB"), err_file_not_found);
    EXPECT_EQ(host_tree(pc.root / "share"), before);
    EXPECT_EQ(f.rename("F:\\D1", "F:\\D2"), 0); // a directory may change its name
    EXPECT_TRUE(fs::is_directory(pc.root / "share" / "D2"));
}

// OpenDOS's FCB calls name files space-padded ("\FCB     .TXT"); the lab
// sends such a name through the handle calls, as the redirector then sees
// it. Catches every FCB call failing on F: with "path not found".
TABLE_TEST(Flavours, FatNames, PaddedNamesOfFcbCalls, every_flavour, flavour_row)
{
    if (row() != DosFlavour::opendos) GTEST_SKIP() << "only OpenDOS pads names";
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, row(), build()));
    DosFiles& f = pc.files();
    uint16_t h = 0, written = 0;
    ASSERT_EQ(f.create("F:\\FCB     .TXT", 0, h), 0);
    EXPECT_EQ(f.write(h, std::vector<uint8_t>{'f', 'c', 'b'}, written), 0);
    EXPECT_EQ(f.close(h), 0);
    ASSERT_EQ(f.create("F:\\NOEXT   .   ", 0, h), 0);
    EXPECT_EQ(f.close(h), 0);
    FoundFile found;
    ASSERT_EQ(f.find_first("F:\\FC?     .TXT", 0, found), 0);
    EXPECT_EQ(found.name, "FCB.TXT");
    EXPECT_EQ(found.size, 3u);
    EXPECT_EQ(host_tree(pc.root / "share"), (std::set<std::string>{"FCB.TXT", "NOEXT", "R.TXT"}));
    EXPECT_EQ(f.remove("F:\\FCB     .TXT"), 0);
    EXPECT_EQ(f.remove("F:\\NOEXT   .   "), 0);
    EXPECT_EQ(host_tree(pc.root / "share"), (std::set<std::string>{"R.TXT"}));
}

// FreeDOS and OpenDOS take a name with a blank first on their FAT and pass
// it on; MS-DOS refuses it itself (A: and F: alike), which the lab does not
// model. Catches " LEAD.TXT" refused on F: with "path not found", made
// without its blank, or a host file of that name shown under a short name.
TABLE_TEST(Flavours, FatNames, NamesWithABlankFirst, every_flavour, flavour_row)
{
    if (row() == DosFlavour::msdos || row() == DosFlavour::msdos7)
        GTEST_SKIP() << "MS-DOS refuses a blank first before any redirector";
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, row(), build()));
    std::ofstream(pc.root / "share" / " HOST.TXT") << "host";
    DosFiles& f = pc.files();
    uint16_t h = 0, written = 0;
    ASSERT_EQ(f.create("F:\\ LEAD.TXT", 0, h), 0);
    EXPECT_EQ(f.write(h, std::vector<uint8_t>{'l', 'e', 'a', 'd'}, written), 0);
    EXPECT_EQ(f.close(h), 0);
    EXPECT_EQ(host_tree(pc.root / "share"), (std::set<std::string>{" HOST.TXT", " LEAD.TXT", "R.TXT"}));
    FoundFile found;
    ASSERT_EQ(f.find_first("F:\\ LEAD.TXT", 0x16, found), 0);
    EXPECT_EQ(found.name, " LEAD.TXT");
    EXPECT_EQ(found.size, 4u);
    ASSERT_EQ(f.find_first("F:\\ HOST.TXT", 0x16, found), 0);
    EXPECT_EQ(found.name, " HOST.TXT");
    ASSERT_EQ(f.open("F:\\ host.txt", 0, h), 0);
    std::vector<uint8_t> data;
    EXPECT_EQ(f.read(h, 100, data), 0);
    EXPECT_EQ(std::string(data.begin(), data.end()), "host");
    EXPECT_EQ(f.close(h), 0);
    EXPECT_EQ(f.remove("F:\\ LEAD.TXT"), 0);
    EXPECT_EQ(f.remove("F:\\ HOST.TXT"), 0);
    EXPECT_EQ(host_tree(pc.root / "share"), (std::set<std::string>{"R.TXT"}));
}

// OpenDOS hands "F:\DT\\R.TXT" to the redirector as typed, the others
// without the doubled backslash; every FAT drive reads it as \DT\R.TXT.
// Catches F: refusing it with "path not found".
TABLE_TEST(Flavours, FatNames, DoubledBackslash, every_flavour, flavour_row)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, row(), build()));
    fs::create_directories(pc.root / "share" / "DT");
    std::ofstream(pc.root / "share" / "DT" / "R.TXT") << "r";
    DosFiles& f = pc.files();
    uint16_t h = 0;
    ASSERT_EQ(f.open("F:\\DT\\\\R.TXT", 0, h), 0);
    EXPECT_EQ(f.close(h), 0);
    ASSERT_EQ(f.create("F:\\DT\\\\DBL.TXT", 0, h), 0);
    EXPECT_EQ(f.close(h), 0);
    FoundFile found;
    ASSERT_EQ(f.find_first("F:\\DT\\\\DBL.TXT", 0x16, found), 0);
    EXPECT_EQ(found.name, "DBL.TXT");
    EXPECT_EQ(f.remove("F:\\DT\\\\DBL.TXT"), 0);
    EXPECT_EQ(f.open("F:\\DT\\\\..\\DT\\R.TXT", 0, h), 0); // ".." still leaves DT
    EXPECT_EQ(f.close(h), 0);
    EXPECT_EQ(host_tree(pc.root / "share"), (std::set<std::string>{"DT/", "DT/R.TXT", "R.TXT"}));
}

// FIND ".." in a directory just beneath the root: every kernel sends a
// search of the root itself, where FAT finds nothing (12h). Catches F:
// answering "path not found".
TABLE_TEST(Flavours, FatNames, FindDotDotBeneathTheRoot, every_flavour, flavour_row)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, row(), build()));
    fs::create_directories(pc.root / "share" / "DT" / "SUB");
    DosFiles& f = pc.files();
    ASSERT_EQ(f.chdir("F:\\DT"), 0);
    FoundFile found;
    EXPECT_EQ(f.find_first("F:..", 0x10, found), err_no_more_files);
    EXPECT_EQ(f.find_first("F:\\DT\\..", 0x10, found), err_no_more_files);
    // One level further down ".." is a directory like any other.
    ASSERT_EQ(f.find_first("F:SUB\\..", 0x10, found), 0);
    EXPECT_EQ(found.name, "DT");
}

} // namespace
