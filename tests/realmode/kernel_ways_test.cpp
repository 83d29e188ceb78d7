// What real DOS programs do on a mapped drive and where the kernels differ,
// on both builds (native and VARDEL.COM on the lab's CPU) and on each DOS
// flavour of the lab where it applies, against corvane in this process:
// a handle DUPed and one copy closed, a file time set by a program (as COPY
// and archivers do) kept through the close, MS-DOS 7's extended open as
// COMMAND.COM issues it, and FreeDOS's extended free-space call.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lab_pc.h"

namespace {

class KernelWays : public BuildRow<DosFlavour> {
public:
    using BuildRow::BuildRow;
};

// Catches a close of one handle that closes the file on the server for the
// other (MORE < F:\FILE printed nothing; the read failed with error 6).
TABLE_TEST(Flavours, KernelWays, ReadThroughTheOtherHandleAfterClosingOne, every_flavour, flavour_row)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, row(), build()));
    uint16_t h = 0;
    ASSERT_EQ(pc.files().open("F:\\R.TXT", 0, h), 0);
    ASSERT_EQ(pc.files().dup(h), 0);
    ASSERT_EQ(pc.files().close(h), 0);
    std::vector<uint8_t> data;
    ASSERT_EQ(pc.files().read(h, 4, data), 0);
    EXPECT_EQ(std::string(data.begin(), data.end()), "ABCD");
    ASSERT_EQ(pc.files().close(h), 0);
    // The last close reached the server: the file can be removed at once.
    EXPECT_EQ(pc.files().remove("F:\\R.TXT"), 0);
}

// Catches a copy onto F: that gets the time of the copy instead of the date
// the program set with AX=5701h before closing.
TABLE_TEST(Flavours, KernelWays, FileDateSetByAProgramIsKept, every_flavour, flavour_row)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, row(), build()));
    constexpr uint16_t time = 0x1863; // 03:03:06
    constexpr uint16_t date = 0x1422; // 1990-01-02
    uint16_t h = 0;
    ASSERT_EQ(pc.files().create("F:\\D1.TXT", 0, h), 0);
    uint16_t written = 0;
    ASSERT_EQ(pc.files().write(h, std::vector<uint8_t>{'d', 'a', 't', 'e', 's'}, written), 0);
    ASSERT_EQ(pc.files().set_time(h, time, date), 0);
    uint16_t t = 0, d = 0;
    ASSERT_EQ(pc.files().get_time(h, t, d), 0);
    EXPECT_EQ(t, time);
    EXPECT_EQ(d, date);
    ASSERT_EQ(pc.files().close(h), 0);

    ASSERT_EQ(pc.files().open("F:\\D1.TXT", 0, h), 0);
    ASSERT_EQ(pc.files().get_time(h, t, d), 0);
    EXPECT_EQ(t, time);
    EXPECT_EQ(d, date);
    ASSERT_EQ(pc.files().close(h), 0);
    FoundFile f;
    ASSERT_EQ(pc.files().find_first("F:\\D1.TXT", 0, f), 0);
    EXPECT_EQ(f.time, time);
    EXPECT_EQ(f.date, date);

    struct stat st;
    ASSERT_EQ(stat((pc.root / "share" / "D1.TXT").c_str(), &st), 0);
    tm parts{};
    localtime_r(&st.st_mtime, &parts);
    EXPECT_EQ(parts.tm_year + 1900, 1990);
    EXPECT_EQ(parts.tm_mon + 1, 1);
    EXPECT_EQ(parts.tm_mday, 2);
    EXPECT_EQ(parts.tm_hour, 3);
    EXPECT_EQ(parts.tm_min, 3);
    EXPECT_EQ(parts.tm_sec, 6);
}

// MS-DOS 7/8: COMMAND.COM's TYPE and COPY open with AX=6C00h, BX=0040h,
// DX=0101h; the kernel pushes the mode and passes the action as given.
// Catches the server being sent the mode as attributes and an action it
// cannot know ("Invalid function" for every file on F:).
BUILD_TEST(OneBuild, Msdos7ExtendedOpenAsCommandComAsks)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, DosFlavour::msdos7, build()));
    uint16_t h = 0, action = 0;
    ASSERT_EQ(pc.files().ext_open("F:\\R.TXT", 0x0040, 0, 0x0101, h, action), 0);
    EXPECT_EQ(action, 1); // opened
    std::vector<uint8_t> data;
    ASSERT_EQ(pc.files().read(h, 3, data), 0);
    EXPECT_EQ(std::string(data.begin(), data.end()), "ABC");
    ASSERT_EQ(pc.files().close(h), 0);
    // Create through the extended open: the attributes come from the SDA, so
    // the new file is not made read-only by the mode's bits.
    ASSERT_EQ(pc.files().ext_open("F:\\NEW.TXT", 0x0042, 0x20, 0x0112, h, action), 0);
    EXPECT_EQ(action, 2); // created
    ASSERT_EQ(pc.files().close(h), 0);
    FileAttr a;
    ASSERT_EQ(pc.files().get_attr("F:\\NEW.TXT", a), 0);
    EXPECT_EQ(a.attr, 0x20);
}

// FreeDOS's AX=7303h takes the whole AX of the disk-information answer as
// sectors per cluster; with the media byte in AH it reported terabytes.
BUILD_TEST(OneBuild, FreedosExtendedFreeSpace)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, DosFlavour::freedos, build()));
    DiskFree d;
    ASSERT_EQ(pc.files().disk_free(6, d), 0);
    DosFiles::ExtFree e;
    ASSERT_EQ(pc.files().disk_free_ext(6, e), 0);
    EXPECT_EQ(e.sectors_per_cluster, d.sectors_per_cluster);
    EXPECT_GT(e.sectors_per_cluster, 0u);
    EXPECT_LT(e.sectors_per_cluster, 256u);
    EXPECT_EQ(e.total_bytes, uint64_t(d.sectors_per_cluster) * d.bytes_per_sector * d.total_clusters);
}

// MS-DOS keeps the media byte in AH for its own use; it must stay there.
BUILD_TEST(OneBuild, MsdosKeepsTheMediaByte)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, DosFlavour::msdos, build()));
    DiskFree d;
    ASSERT_EQ(pc.files().disk_free(6, d), 0);
    EXPECT_NE(d.media, 0);
}

// OpenDOS's TRUENAME asks the redirector (INT 2Fh AX=1123h) for a name on a
// network drive and takes the answer as it stands. Catches a name left
// unanswered (TRUENAME fails with 15, COPY F:\A F:\B is refused as the same
// file) and a wrong canonical form. F:'s current directory is \SUB and F:
// is the current drive.
struct TruenameCase {
    const char* name;
    const char* want; // "" : refused with "path not found"
};

BUILD_TEST(OneBuild, OpendosTruenameOfNamesOnTheMappedDrive)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, DosFlavour::opendos, build()));
    ASSERT_TRUE(pc.sh->execute("MD F:\\SUB")) << pc.out->text();
    ASSERT_TRUE(pc.sh->execute("CD F:\\SUB")) << pc.out->text();
    ASSERT_TRUE(pc.sh->execute("F:")) << pc.out->text();
    std::string too_long = "ABCDEFGH"; // 125 characters; with F:\SUB in front more than the buffer holds
    for (int i = 1; i < 14; ++i) too_long += "\\ABCDEFGH";
    const TruenameCase cases[] = {
        // clang-format off
        {"F:\\R.TXT", "F:\\R.TXT"},
        {"f:/sub/../r.txt", "F:\\R.TXT"},          // '/', lower case, ".."
        {"F:\\SUB\\.\\x.txt", "F:\\SUB\\X.TXT"},   // "."
        {"F:\\SUB\\\\X.TXT\\", "F:\\SUB\\X.TXT"},  // empty components
        {"F:X.TXT", "F:\\SUB\\X.TXT"},             // relative to F:'s current directory
        {"X.TXT", "F:\\SUB\\X.TXT"},               // on the current drive
        {"\\X.TXT", "F:\\X.TXT"},
        {"F:", "F:\\SUB"},
        {"F:\\", "F:\\"},
        {"F:\\..\\..", "F:\\"},                    // never above the root
        {"F:..\\R.TXT", "F:\\R.TXT"},
        {"F:\\*.*", "F:\\????????.???"},
        {"F:\\AB*.T*", "F:\\AB??????.T??"},
        {"F:\\LONGFILENAME.TEXT", "F:\\LONGFILE.TEX"},
        {too_long.c_str(), ""},
        // clang-format on
    };
    for (const TruenameCase& c : cases) {
        uint16_t err = 0;
        std::string got = pc.files().truename(c.name, err);
        if (*c.want) {
            EXPECT_EQ(err, 0) << c.name;
            EXPECT_EQ(got, c.want) << c.name;
        } else {
            EXPECT_EQ(err, err_path_not_found) << c.name;
        }
    }
}

// The copy on the same drive that OpenDOS refused: COMMAND.COM compares the
// two TRUENAMEs. The other name calls that kernel qualifies first must go on
// unanswered (an answer takes the name for one without a CDS there: CD
// fails), so MD, CD, a relative copy, REN, DEL and RD are in the session.
BUILD_TEST(OneBuild, OpendosCopyFromTheMappedDriveToItself)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, DosFlavour::opendos, build()));
    for (const char* cmd : {"COPY F:\\R.TXT F:\\R2.TXT", "MD F:\\SUB", "CD F:\\SUB", "F:", "COPY \\R2.TXT R3.TXT",
                            "REN R3.TXT R4.TXT", "DEL \\R2.TXT", "CD \\", "C:"})
        ASSERT_TRUE(pc.sh->execute(cmd)) << cmd << "\n" << pc.out->text();
    std::ifstream in(pc.root / "share" / "SUB" / "R4.TXT");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "ABCDEFGH\r\n");
    EXPECT_FALSE(fs::exists(pc.root / "share" / "R2.TXT"));
    EXPECT_FALSE(pc.sh->execute("COPY F:\\R.TXT F:\\R.TXT")); // the same file still is
    EXPECT_NE(pc.out->text().find("onto itself"), std::string::npos);
}

// MS-DOS and FreeDOS qualify names themselves: the qualify-name call, even
// one made for TRUENAME, goes on unanswered there, as it did before OpenDOS
// was served. Served or not, it leaves sda_fcb_name as it was: sda_fn1 is
// only the answer's buffer then (fails on an entry that builds the FCB
// name from whatever the buffer held).
TABLE_TEST(Flavours, KernelWays, QualifyNameAnsweredOnOpendosOnly, every_flavour, flavour_row)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, row(), build()));
    Machine& m = pc.s->machine;
    FarPtr sda = pc.s->dos.sda();
    FarPtr name = far_add(sda, sda_fn2); // the program's name, anywhere but the buffer
    const char text[] = "F:\\R.TXT";
    m.mem.write(name, text, sizeof text);
    m.mem.w8(far_add(sda, sda_dos_function), dos_fn_truename);
    FarPtr out = far_add(sda, sda_fn1);
    const char before[] = "F:\\OLD\\NAME.TXT";
    m.mem.write(out, before, sizeof before);
    const std::vector<uint8_t> fcb(fcb_name_len, 0xA5);
    m.mem.write(far_add(sda, sda_fcb_name), fcb.data(), fcb.size());
    CpuRegs r;
    r.ax = 0x1123;
    r.ds = name.seg;
    r.si = name.off;
    r.es = out.seg;
    r.di = out.off;
    r.ss = sda.seg;
    r.sp = dos_cds_offset; // the lab DOS's own stack, below its CDS array
    r.flags = 0x0203;      // CF set: what the end of the chain leaves
    m.interrupt(0x2F, r);
    const bool opendos = row() == DosFlavour::opendos;
    EXPECT_EQ(!r.cf(), opendos);
    if (opendos) {
        char got[sizeof text] = {};
        m.mem.read(out, got, sizeof got);
        EXPECT_STREQ(got, text);
    } else {
        EXPECT_EQ(m.mem.r8(far_add(out, 3)), 'O');
    }
    std::vector<uint8_t> after(fcb_name_len);
    m.mem.read(far_add(sda, sda_fcb_name), after.data(), after.size());
    EXPECT_EQ(after, fcb);
}

std::string share_file(const Pc& pc, const char* name)
{
    std::ifstream in(pc.root / "share" / name);
    if (!in) return "(missing)";
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// INT 21h AH=5Bh (create new) as every kernel sends it: create 17h with
// "create new only" in the creation word's high byte. Catches the existing
// file emptied and the call reported as done (lock files and programs that
// must never overwrite lost their data); the kernels' FAT drives refuse it
// with 50h and leave the file alone.
TABLE_TEST(Flavours, KernelWays, CreateNewLeavesAnExistingFileAlone, every_flavour, flavour_row)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, row(), build()));
    uint16_t h = 0;
    EXPECT_EQ(pc.files().create_new("F:\\R.TXT", 0, h), err_file_exists);
    EXPECT_EQ(share_file(pc, "R.TXT"), "ABCDEFGH\r\n");
    ASSERT_EQ(pc.files().create_new("F:\\LOCK.TXT", 0, h), 0);
    uint16_t written = 0;
    ASSERT_EQ(pc.files().write(h, std::vector<uint8_t>{'m', 'i', 'n', 'e'}, written), 0);
    ASSERT_EQ(pc.files().close(h), 0);
    EXPECT_EQ(pc.files().create_new("F:\\LOCK.TXT", 0, h), err_file_exists);
    EXPECT_EQ(share_file(pc, "LOCK.TXT"), "mine");
    ASSERT_EQ(pc.files().mkdir("F:\\DIR"), 0);
    EXPECT_EQ(pc.files().create_new("F:\\DIR", 0, h), err_file_exists);
}

// AX=6C00h with every action, on an existing and on a missing file, as each
// kernel passes it (OpenDOS: create new, open and a write of no bytes;
// MS-DOS 7 and 8: the action taken read back from the caller's saved
// registers). The answers are those of the kernels' own FAT drives. Catches
// OpenDOS emptying a file it was asked to open (11h) or to create only
// (10h), a replace reported as a create, and MS-DOS 7 and 8 callers getting
// no action (CX left as they passed it).
TABLE_TEST(Flavours, KernelWays, ExtendedOpenDoesWhatEachActionSays, every_flavour, flavour_row)
{
    struct Case {
        bool exists;
        uint16_t action;
        uint16_t err;
        uint16_t taken;
        const char* content_after;
    } cases[] = {
        // clang-format off
        {true,  0x01, 0,               1, "ABCDEFGH\r\n"},
        {true,  0x02, 0,               3, ""},
        {true,  0x10, err_file_exists, 0, "ABCDEFGH\r\n"},
        {true,  0x11, 0,               1, "ABCDEFGH\r\n"},
        {true,  0x12, 0,               3, ""},
        {false, 0x01, err_file_not_found, 0, "(missing)"},
        {false, 0x02, err_file_not_found, 0, "(missing)"},
        {false, 0x10, 0,               2, ""},
        {false, 0x11, 0,               2, ""},
        {false, 0x12, 0,               2, ""},
        {true,  0x13, err_invalid_function, 0, "ABCDEFGH\r\n"},
        {false, 0x20, err_invalid_function, 0, "(missing)"},
        // clang-format on
    };
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, row(), build()));
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "action " << std::hex << k.action
                                        << (k.exists ? " on R.TXT" : " on a new name"));
        fs::remove(pc.root / "share" / "R.TXT");
        if (k.exists) std::ofstream(pc.root / "share" / "R.TXT") << "ABCDEFGH\r\n";
        uint16_t h = 0, taken = 0;
        EXPECT_EQ(pc.files().ext_open("F:\\R.TXT", 0x0002, 0, k.action, h, taken), k.err);
        if (k.err == 0) {
            EXPECT_EQ(taken, k.taken);
            EXPECT_EQ(pc.files().close(h), 0);
        }
        EXPECT_EQ(share_file(pc, "R.TXT"), k.content_after);
    }
}

// MS-DOS 7 and 8 hand the redirector a rename whose new name is on another
// drive; the answer must be 11h (not the same device), on which MOVE-like
// programs copy and delete instead. Catches the "file not found" that
// stopped them. The other kernels refuse it themselves with the same code.
TABLE_TEST(Flavours, KernelWays, RenameToAnotherDriveIsNotTheSameDevice, every_flavour, flavour_row)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, row(), build()));
    EXPECT_EQ(pc.files().rename("F:\\R.TXT", "A:\\R.TXT"), err_not_same_device);
    EXPECT_EQ(share_file(pc, "R.TXT"), "ABCDEFGH\r\n");
}

// CD to "DIR\": FreeDOS's own drive takes it and keeps "\DIR" as the
// current directory; MS-DOS 7 and 8 refuse it with "path not found". Both
// kernels hand the name over with the backslash. Catches FreeDOS's CD
// refused on F: (batch files that CD to "%DIR%\") and a current directory
// kept with a trailing backslash.
TABLE_TEST(Flavours, KernelWays, ChangeDirectoryWithATrailingBackslash, every_flavour, flavour_row)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, row(), build()));
    ASSERT_EQ(pc.files().mkdir("F:\\SUB"), 0);
    const bool refused = row() == DosFlavour::msdos7;
    EXPECT_EQ(pc.files().chdir("F:\\SUB\\"), refused ? err_path_not_found : 0);
    EXPECT_EQ(pc.files().current_dir(5), refused ? "F:\\" : "F:\\SUB");
    EXPECT_EQ(pc.files().chdir("F:\\"), 0);
    EXPECT_EQ(pc.files().current_dir(5), "F:\\");
}

// OpenDOS hands INT 21h AH=41h's name to the redirector with its wildcards;
// its own drive refuses DEL-by-handle-call of W?.TXT with 2 and keeps both
// files. Catches both files deleted on F:.
BUILD_TEST(OneBuild, OpendosDeleteWithAWildcardIsRefused)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, DosFlavour::opendos, build()));
    std::ofstream(pc.root / "share" / "W1.TXT") << "1";
    std::ofstream(pc.root / "share" / "W2.TXT") << "2";
    EXPECT_EQ(pc.files().remove("F:\\W?.TXT"), err_file_not_found);
    EXPECT_EQ(share_file(pc, "W1.TXT"), "1");
    EXPECT_EQ(share_file(pc, "W2.TXT"), "2");
    EXPECT_EQ(pc.files().remove("F:\\W1.TXT"), 0);
    EXPECT_EQ(share_file(pc, "W1.TXT"), "(missing)");
}

// A name ending in a backslash, as FreeDOS and MS-DOS 7 and 8 hand it over:
// their FAT drives refuse MD, RD, get attributes and create of "SUB\" with
// "path not found" (only FreeDOS's CD takes it). Catches F: making the
// directory, or answering for the name without the backslash.
TABLE_TEST(Flavours, KernelWays, NamesEndingInABackslashAsOnFat, every_flavour, flavour_row)
{
    const DosFlavour fl = row();
    if (fl != DosFlavour::freedos && fl != DosFlavour::msdos7) GTEST_SKIP() << "the kernel drops the backslash";
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, fl, build()));
    ASSERT_EQ(pc.files().mkdir("F:\\SUB"), 0);
    DosFiles& f = pc.files();
    EXPECT_EQ(f.mkdir("F:\\TB\\"), err_path_not_found);
    EXPECT_FALSE(fs::exists(pc.root / "share" / "TB"));
    FileAttr a;
    EXPECT_EQ(f.get_attr("F:\\SUB\\", a), err_path_not_found);
    uint16_t h = 0;
    EXPECT_NE(f.create("F:\\SUB\\", 0, h), 0);
    EXPECT_EQ(f.rmdir("F:\\SUB\\"), err_path_not_found);
    EXPECT_TRUE(fs::is_directory(pc.root / "share" / "SUB"));
}

// RD of a drive's root: the kernels' FAT drives answer "access denied",
// FreeDOS's "current directory" while the root is the current one. Catches
// the "current directory" F: gave from every subdirectory.
TABLE_TEST(Flavours, KernelWays, RemovingTheRootIsRefusedAsOnFat, every_flavour, flavour_row)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, row(), build()));
    DosFiles& f = pc.files();
    ASSERT_EQ(f.chdir("F:\\"), 0);
    EXPECT_EQ(f.rmdir("F:\\"), row() == DosFlavour::freedos ? err_current_dir : err_access_denied);
    ASSERT_EQ(f.mkdir("F:\\SUB"), 0);
    ASSERT_EQ(f.chdir("F:\\SUB"), 0);
    EXPECT_EQ(f.rmdir("F:\\"), err_access_denied);
    EXPECT_EQ(f.rmdir("F:\\SUB"), err_current_dir);
}

// OpenDOS hands REN (AH=56h), open, create and extended open names over
// with their wildcards (MD, RD and CD it refuses itself); its own drive
// refuses them with "file not found". Catches the "path not found" F:
// answered, and any change on the share.
BUILD_TEST(OneBuild, OpendosNameCallsWithWildcardsAsOnFat)
{
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(boot(pc, DosFlavour::opendos, build()));
    std::ofstream(pc.root / "share" / "W1.TXT") << "1";
    DosFiles& f = pc.files();
    EXPECT_EQ(f.rename("F:\\W?.TXT", "F:\\V?.TXT"), err_file_not_found);
    EXPECT_EQ(f.rename("F:\\R.TXT", "F:\\Q*.TXT"), err_file_not_found);
    EXPECT_EQ(share_file(pc, "W1.TXT"), "1");
    EXPECT_EQ(share_file(pc, "R.TXT"), "ABCDEFGH\r\n");
    uint16_t h = 0, taken = 0;
    EXPECT_EQ(f.open("F:\\R?.TXT", 0, h), err_file_not_found);
    EXPECT_EQ(f.create("F:\\W*.TXT", 0, h), err_file_not_found);
    EXPECT_EQ(f.ext_open("F:\\E?.TXT", 0x0002, 0, 0x11, h, taken), err_file_not_found);
    EXPECT_EQ(f.rename("F:\\R.TXT", "F:\\R2.TXT"), 0);
}

} // namespace
