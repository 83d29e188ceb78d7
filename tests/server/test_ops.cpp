// Each function code's main paths and DOS error codes, through the protocol
// client over the in-process link.
#include <sys/stat.h>
#include <utime.h>

#include "fixture.h"
#include "../sharing_cases.h"

using namespace test;
using namespace corvane;

namespace {

// Sends one request at a time through the protocol client and checks two things: the DOS status in
// the reply, and what the host directory holds afterwards, so a success reply without its effect
// is caught. The client `c` speaks the protocol, while `dir` prepares and inspects the share from
// the host side. An id returned by an open or create is what later reads, writes, seeks and closes
// need, and it works only for the client that got it. Tests that need other options or a read-only
// share call start() first and then work against the restarted server.
class Ops : public ServerTest {};

TEST_F(Ops, MakeChangeRemoveDirectory)
{
    // Catches: mkdir not creating, accepting duplicates or a missing parent,
    // rmdir removing non-empty directories or files.
    EXPECT_EQ(c->mkdir("\\NEWDIR"), 0);
    EXPECT_TRUE(dir.exists("NEWDIR"));
    EXPECT_EQ(c->mkdir("\\NEWDIR"), err_access_denied);
    EXPECT_EQ(c->mkdir("\\NOPE\\SUB"), err_path_not_found);
    EXPECT_EQ(c->mkdir("\\"), err_access_denied);
    EXPECT_EQ(c->chdir("\\NEWDIR"), 0);
    EXPECT_EQ(c->chdir("\\"), 0);
    EXPECT_EQ(c->chdir("\\MISSING"), err_path_not_found);
    dir.write("NEWDIR/F.TXT", "x");
    EXPECT_EQ(c->chdir("\\NEWDIR\\F.TXT"), err_path_not_found);
    EXPECT_EQ(c->rmdir("\\NEWDIR"), err_access_denied);        // not empty
    EXPECT_EQ(c->rmdir("\\NEWDIR\\F.TXT"), err_access_denied); // a file
    EXPECT_EQ(c->del("\\NEWDIR\\F.TXT"), 0);
    EXPECT_EQ(c->rmdir("\\NEWDIR"), 0);
    EXPECT_FALSE(dir.exists("NEWDIR"));
    EXPECT_EQ(c->rmdir("\\NEWDIR"), err_path_not_found);
    EXPECT_EQ(c->rmdir("\\"), err_access_denied);
}

TEST_F(Ops, RenameNeverReplacesAndMovesBetweenDirectories)
{
    dir.write("A.TXT", "aaa");
    dir.write("B.TXT", "bbb");
    dir.mkdir("SUB");
    EXPECT_EQ(c->rename("\\A.TXT", "\\B.TXT"), err_access_denied);
    EXPECT_EQ(dir.read("A.TXT"), "aaa");
    EXPECT_EQ(dir.read("B.TXT"), "bbb");
    EXPECT_EQ(c->rename("\\A.TXT", "\\SUB\\C.TXT"), 0);
    EXPECT_EQ(dir.read("SUB/C.TXT"), "aaa");
    EXPECT_EQ(c->rename("\\A.TXT", "\\D.TXT"), err_file_not_found);
    EXPECT_EQ(c->rename("\\B.TXT", "\\NODIR\\B.TXT"), err_path_not_found);
    EXPECT_EQ(c->rename("\\SUB", "\\SUB2"), 0);
    EXPECT_EQ(dir.read("SUB2/C.TXT"), "aaa");
    // Its own DOS name is an existing name too: refused, nothing lost.
    dir.write("lower.txt", "l");
    EXPECT_EQ(c->rename("\\LOWER.TXT", "\\lower.TXT"), err_access_denied);
    EXPECT_EQ(dir.read("lower.txt"), "l");
}

TEST_F(Ops, RenameWithWildcardOldName)
{
    dir.write("ONE.TXT", "1");
    dir.write("TWO.DOC", "2");
    // The pattern fits ONE.TXT (O, any one character, E) but not TWO.DOC, so one file is renamed
    // and the other keeps its name.
    EXPECT_EQ(c->rename("\\O?E.*", "\\UNO.TXT"), 0);
    EXPECT_EQ(dir.read("UNO.TXT"), "1");
    EXPECT_TRUE(dir.exists("TWO.DOC"));
    EXPECT_EQ(c->rename("\\Z*.*", "\\X.TXT"), err_file_not_found);
    EXPECT_EQ(c->rename("\\UNO.TXT", "\\X?.TXT"), err_path_not_found); // no wildcard in the new name
}

TEST_F(Ops, DeleteForms)
{
    dir.write("KEEP.TXT", "k");
    dir.write("A.TMP", "a");
    dir.write("B.TMP", "b");
    dir.write("HID.TMP", "h");
    dir.write("RO.TXT", "r");
    dir.mkdir("D");
    ASSERT_EQ(c->setattr(attr_hidden, "\\HID.TMP"), 0);
    ASSERT_EQ(c->setattr(attr_read_only, "\\RO.TXT"), 0);
    EXPECT_EQ(c->del("\\*.TMP"), 0);
    EXPECT_FALSE(dir.exists("A.TMP"));
    EXPECT_FALSE(dir.exists("B.TMP"));
    EXPECT_TRUE(dir.exists("HID.TMP")); // wildcards skip hidden files
    EXPECT_TRUE(dir.exists("KEEP.TXT"));
    EXPECT_EQ(c->del("\\*.TMP"), err_file_not_found);
    EXPECT_EQ(c->del("\\RO.TXT"), err_access_denied);
    EXPECT_EQ(c->del("\\D"), err_file_not_found); // delete finds files only
    EXPECT_EQ(c->del("\\MISSING.TXT"), err_file_not_found);
    EXPECT_EQ(c->del("\\NODIR\\X.TXT"), err_path_not_found);
    Opened o = c->open("\\KEEP.TXT", 0);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(c->del("\\KEEP.TXT"), err_sharing_violation);
    EXPECT_EQ(c->close(o.id), 0);
    EXPECT_EQ(c->del("\\KEEP.TXT"), 0);
}

TEST_F(Ops, GetAttributes)
{
    // 65536 is the first size that needs more than 16 bits; a size cut to one word would come back
    // as 0.
    dir.write("BIG.BIN", std::string(65536, 'x'));
    dir.mkdir("SUB");
    GotAttr a = c->getattr("\\BIG.BIN");
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.size, 65536u);
    EXPECT_EQ(a.attr, attr_archive);
    EXPECT_EQ(c->getattr("\\SUB").attr & attr_directory, attr_directory);
    EXPECT_EQ(c->getattr("\\MISSING").status, err_file_not_found);
    EXPECT_EQ(c->getattr("\\NODIR\\X").status, err_path_not_found);
    // Taking the write bits away on the host is enough to make the file read-only for DOS, without
    // any setattr. The archive bit stays as it was.
    chmod(dir.at("BIG.BIN").c_str(), 0444);
    EXPECT_EQ(c->getattr("\\BIG.BIN").attr, attr_archive | attr_read_only);
}

TEST_F(Ops, DosTimeFromModificationTime)
{
    // With utc set, the expected fields below do not depend on the time zone of the machine that
    // runs the test.
    start([] {
        ServerOptions o;
        o.utc = true;
        return o;
    }());
    dir.write("T.TXT", "t");
    // 2021-06-15 13:45:30 UTC
    utimbuf tb{1623764730, 1623764730};
    utime(dir.at("T.TXT").c_str(), &tb);
    GotAttr a = c->getattr("\\T.TXT");
    // DOS time keeps the hour from bit 11, the minute from bit 5 and the seconds in units of two,
    // so 30 seconds is stored as 15.
    EXPECT_EQ(a.time, (13 << 11) | (45 << 5) | 15);
    // The year is counted from 1980 and starts at bit 9, so 2021 is stored as 41; the month starts
    // at bit 5 and the day is in the low five bits.
    EXPECT_EQ(a.date, ((2021 - 1980) << 9) | (6 << 5) | 15);
    utimbuf old{100, 100}; // before 1980: the first DOS day
    utime(dir.at("T.TXT").c_str(), &old);
    // Year offset 0, month 1, day 1. A plain subtraction of 1980 would give a negative year for a
    // 1970 time stamp.
    EXPECT_EQ(c->getattr("\\T.TXT").date, (1 << 5) | 1);
}

TEST_F(Ops, SetAttributes)
{
    dir.write("F.TXT", "f");
    dir.mkdir("D");
    // The given set replaces the old one as a whole: a new file starts with the archive bit, and
    // leaving it out here clears it.
    EXPECT_EQ(c->setattr(attr_hidden | attr_system, "\\F.TXT"), 0);
    EXPECT_EQ(c->getattr("\\F.TXT").attr, attr_hidden | attr_system);
    EXPECT_EQ(c->setattr(attr_read_only | attr_archive, "\\F.TXT"), 0);
    EXPECT_EQ(c->getattr("\\F.TXT").attr, attr_read_only | attr_archive);
    struct stat st;
    stat(dir.at("F.TXT").c_str(), &st);
    // Read-only removes the write bits of owner, group and others on the host. Clearing it must
    // bring back at least the owner's, which is what the later check asks for.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(c->setattr(attr_archive, "\\F.TXT"), 0);
    stat(dir.at("F.TXT").c_str(), &st);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    // Volume and directory say what an entry is, so a file cannot be given them. On a real
    // directory the directory bit is accepted, since it changes nothing.
    EXPECT_EQ(c->setattr(attr_volume, "\\F.TXT"), err_access_denied);
    EXPECT_EQ(c->setattr(attr_directory, "\\F.TXT"), err_access_denied);
    EXPECT_EQ(c->setattr(attr_directory | attr_hidden, "\\D"), 0);
    EXPECT_EQ(c->getattr("\\D").attr, attr_directory | attr_hidden);
    EXPECT_EQ(c->setattr(0, "\\MISSING"), err_file_not_found);
}

TEST_F(Ops, DiskInformationFitsSixteenBits)
{
    Answer r = c->diskinfo();
    // The status word carries data here, so success is judged by the arrival of a reply and not by
    // a zero status. For example, F840h means media byte F8h and 64 sectors per cluster.
    ASSERT_TRUE(r.got);
    ASSERT_EQ(r.payload.size(), 6u);
    uint16_t spc = r.status & 0xFF;
    EXPECT_EQ(r.status >> 8, media_fixed_disk);
    // The bit test accepts powers of two only: 64 & 63 is 0, but 48 & 47 is 32. Zero would pass
    // it, so it is excluded separately.
    EXPECT_TRUE(spc != 0 && (spc & (spc - 1)) == 0 && spc <= 64) << spc;
    uint16_t total = r16(r.payload, 0), bps = r16(r.payload, 2), free_cl = r16(r.payload, 4);
    EXPECT_EQ(bps, 512);
    EXPECT_LE(free_cl, total);
    // The product is widened to 64 bits before multiplying. At the largest values, 65535 clusters
    // of 64 sectors of 512 bytes make 2147450880 bytes, just below the limit of 2 GiB.
    EXPECT_LE(uint64_t(total) * spc * bps, 2ull << 30);
}

TEST_F(Ops, OpenExisting)
{
    dir.write("HELLO.TXT", "hello");
    Opened o = c->open("\\HELLO.TXT", 0x42); // read/write, deny none
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.name, fcb("HELLO.TXT"));
    EXPECT_EQ(o.size, 5u);
    EXPECT_EQ(o.action, action_opened);
    EXPECT_EQ(o.mode, 0x42);
    EXPECT_NE(o.id, 0);
    // HELLO.TXT is still open through `o`, so a bad mode has to be reported as such and not as a
    // sharing violation. Access code 3 and sharing code 5 (the 5 in 0x50) lie just past the DOS
    // ranges of 0 to 2 and 0 to 4.
    struct Case {
        const char* path;
        uint16_t mode;
        uint16_t status;
    } cases[] = {
        // clang-format off
        {"\\MISSING.TXT", 0, err_file_not_found},
        {"\\NODIR\\HELLO.TXT", 0, err_path_not_found},
        {"\\HEL*.TXT", 0, err_path_not_found},
        {"\\", 0, err_access_denied},
        {"\\HELLO.TXT", 3, err_invalid_access},
        {"\\HELLO.TXT", 0x50, err_invalid_access},
        // clang-format on
    };
    for (const Case& k : cases) EXPECT_EQ(c->open(k.path, k.mode).status, k.status) << k.path;
    dir.mkdir("D");
    EXPECT_EQ(c->open("\\D", 0).status, err_access_denied);
    c->close(o.id); // a compatibility-mode open may not join a deny-none writer
    chmod(dir.at("HELLO.TXT").c_str(), 0444);
    // Mode 1 asks for write access, which the host permissions now rule out; mode 0 only reads and
    // is granted.
    EXPECT_EQ(c->open("\\HELLO.TXT", 1).status, err_access_denied);
    EXPECT_EQ(c->open("\\HELLO.TXT", 0).status, 0);
}

// Every pair of the DOS sharing table, from two clients and from one, on a
// writable and on a read-only file. Would catch a compatibility-mode open
// granted beside a deny-mode holder, compatibility opens of one machine
// refused among themselves, the read-only exceptions missing, or a cell read
// the wrong way round (holder and later open swapped).
TEST_F(Ops, SharingTableEveryPair)
{
    using namespace sharing_cases;
    dir.write("S.TXT", "s");
    dir.write("R.TXT", "r");
    chmod(dir.at("R.TXT").c_str(), 0444);
    auto b = other_client();
    for (bool read_only : {false, true}) {
        const char* path = read_only ? "\\R.TXT" : "\\S.TXT";
        for (bool same : {false, true}) {
            // The second open comes either from the holder's own machine or from another one,
            // because the expected result of a pair can depend on that.
            DosClient& later_client = same ? *c : *b;
            for (int h = 0; h < modes; ++h) {
                // A writing mode cannot open the read-only file at all, so it can never be the
                // holder. Writing modes are still tried as the later open, where expected() gives
                // the error.
                if (read_only && writes(h)) continue;
                Opened one = c->open(path, mode_of(h));
                ASSERT_EQ(one.status, 0) << describe(h, h, same, read_only);
                for (int l = 0; l < modes; ++l) {
                    Opened two = later_client.open(path, mode_of(l));
                    EXPECT_EQ(two.status, expected(h, l, same, read_only)) << describe(h, l, same, read_only);
                    // A granted second open must be closed before the next mode is tried, or it
                    // would act as another holder and change the following results.
                    if (two.status == 0) later_client.close(two.id);
                }
                c->close(one.id);
            }
        }
    }
}

TEST_F(Ops, CreateAndTruncate)
{
    Opened o = c->create("\\NEW.TXT", attr_hidden);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.name, fcb("NEW.TXT"));
    EXPECT_EQ(o.size, 0u);
    EXPECT_EQ(o.attr & attr_hidden, attr_hidden);
    EXPECT_TRUE(dir.exists("NEW.TXT"));
    EXPECT_EQ(c->write(o.id, 0, "data"), 0);
    EXPECT_EQ(c->close(o.id), 0);
    EXPECT_EQ(c->getattr("\\NEW.TXT").attr & attr_hidden, attr_hidden);
    // Creating over an existing file empties it and also replaces its attributes, so the hidden
    // bit given the first time must be gone.
    Opened again = c->create("\\NEW.TXT");
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.size, 0u);
    EXPECT_EQ(dir.read("NEW.TXT"), "");
    EXPECT_EQ(c->getattr("\\NEW.TXT").attr & attr_hidden, 0);
    c->close(again.id);
    EXPECT_EQ(c->create("\\LABEL", attr_volume).status, err_access_denied);
    EXPECT_EQ(c->create("\\NODIR\\X.TXT").status, err_path_not_found);
    Opened ro = c->create("\\RO.TXT", attr_read_only);
    ASSERT_EQ(ro.status, 0);
    EXPECT_EQ(c->write(ro.id, 0, "ok"), 0); // the creating handle may still write
    c->close(ro.id);
    // The read-only attribute took effect for later requests. The content is checked as well,
    // because a create that truncated first and refused afterwards would lose it.
    EXPECT_EQ(c->create("\\RO.TXT").status, err_access_denied);
    EXPECT_EQ(dir.read("RO.TXT"), "ok");
}

// INT 21h AH=5Bh (and 5Ah) reach the server as a create whose word has 01h
// in its high byte, "create new only". Catches the create that emptied an
// existing file (lock files and "never overwrite" saves lost their data) and
// one that answered anything but "file exists" for a name already taken.
TEST_F(Ops, CreateNewOnlyLeavesAnExistingNameAlone)
{
    struct Case {
        const char* what;
        uint16_t word;
        bool file, directory, read_only;
        uint16_t status;
        const char* content_after; // of X.TXT; nullptr when it is not a file
    } cases[] = {
        // clang-format off
        {"new only, file exists",           0x0120, true,  false, false, err_file_exists, "keep"},
        {"new only, read-only file exists", 0x0120, true,  false, true,  err_file_exists, "keep"},
        {"new only, directory exists",      0x0120, false, true,  false, err_file_exists, nullptr},
        {"new only, name free",             0x0120, false, false, false, 0,               ""},
        {"new only, read-only, name free",  0x0121, false, false, false, 0,               ""},
        {"plain create, file exists",       0x0020, true,  false, false, 0,               ""},
        // clang-format on
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        chmod(dir.at("X.TXT").c_str(), 0644);
        unlink(dir.at("X.TXT").c_str());
        rmdir(dir.at("X.TXT").c_str());
        if (k.file) dir.write("X.TXT", "keep");
        if (k.read_only) chmod(dir.at("X.TXT").c_str(), 0444);
        if (k.directory) dir.mkdir("X.TXT");
        Opened o = c->open_like(fn_create, k.word, 0, 0, "\\X.TXT");
        EXPECT_EQ(o.status, k.status);
        if (o.status == 0) {
            EXPECT_EQ(o.size, 0u);
            EXPECT_EQ(o.attr & attr_read_only, k.word & attr_read_only);
            c->close(o.id);
        }
        if (k.content_after)
            EXPECT_EQ(dir.read("X.TXT"), k.content_after);
        else
            EXPECT_TRUE(dir.exists("X.TXT"));
    }
}

TEST_F(Ops, ExtendedOpenActions)
{
    // The low digit of the action says what to do with an existing file (1 opens, 2 replaces) and
    // the high digit 1 creates a missing one, so 0x12 handles both. A zero digit makes its
    // situation an error, and digits outside these, as in 0x03 and 0x20, are an invalid function.
    struct Case {
        bool exists;
        uint16_t action;
        uint16_t status;
        uint16_t taken;
        uint32_t size;
    } cases[] = {
        // clang-format off
        {true, 0x01, 0, action_opened, 3},
        {true, 0x02, 0, action_replaced, 0},
        {true, 0x10, err_file_exists, 0, 0},
        {true, 0x12, 0, action_replaced, 0},
        {false, 0x10, 0, action_created, 0},
        {false, 0x01, err_file_not_found, 0, 0},
        {false, 0x11, 0, action_created, 0},
        {true, 0x03, err_invalid_function, 0, 0},
        {false, 0x20, err_invalid_function, 0, 0},
        // clang-format on
    };
    for (const Case& k : cases) {
        // Every case starts without the file, whatever the one before left behind; the unlink may
        // fail when there is nothing to remove.
        unlink(dir.at("X.TXT").c_str());
        if (k.exists) dir.write("X.TXT", "abc");
        Opened o = c->extopen("\\X.TXT", 0, k.action, 0x42);
        EXPECT_EQ(o.status, k.status) << std::hex << k.action << " exists=" << k.exists;
        // A refused open returns no id to close, and `taken` and `size` are mere fillers in those
        // rows.
        if (o.status != 0) continue;
        EXPECT_EQ(o.action, k.taken) << std::hex << k.action;
        EXPECT_EQ(o.size, k.size) << std::hex << k.action;
        EXPECT_EQ(o.mode, 0x42);
        EXPECT_TRUE(dir.exists("X.TXT"));
        c->close(o.id);
    }
}

TEST_F(Ops, ReadWriteAtAbsolutePositions)
{
    Opened o = c->create("\\RW.BIN");
    ASSERT_EQ(o.status, 0);
    uint16_t n = 0;
    std::string block(1024, 'q');
    EXPECT_EQ(c->write(o.id, 0, block, &n), 0);
    EXPECT_EQ(n, 1024);
    EXPECT_EQ(c->write(o.id, 2000, "tail", &n), 0); // past the end: the gap reads as zeros
    Answer r = c->read(o.id, 1020, 1030);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.payload.size(), 984u); // 2004 - 1020
    // The read started at 1020, so index 3 is offset 1023, the last byte of the first block, and
    // index 4 is the first byte of the gap.
    EXPECT_EQ(r.payload[3], 'q');
    EXPECT_EQ(r.payload[4], 0);
    EXPECT_EQ(std::string(r.payload.end() - 4, r.payload.end()), "tail");
    // A read that starts exactly at the end, or beyond it, returns no bytes and does not extend
    // the file.
    EXPECT_TRUE(c->read(o.id, 2004, 10).payload.empty());
    EXPECT_TRUE(c->read(o.id, 5000, 10).payload.empty());
    // Zero-byte writes set the size: truncate, then extend.
    EXPECT_EQ(c->write(o.id, 10, "", &n), 0);
    // The count was 4 after the previous write, so 0 shows that it was really set again.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(dir.read("RW.BIN").size(), 10u);
    EXPECT_EQ(c->write(o.id, 100, ""), 0);
    EXPECT_EQ(dir.read("RW.BIN").size(), 100u);
    Answer s = c->seek_end(o.id, -3);
    ASSERT_EQ(s.payload.size(), 4u);
    // The offset is signed and counts from the end: with 100 bytes, -3 gives 97. One step before
    // the start (-101) is a seek error, while 5 past the end is allowed and gives 105.
    EXPECT_EQ(r32(s.payload, 0), 97u);
    EXPECT_EQ(c->seek_end(o.id, -101).status, err_seek);
    EXPECT_EQ(r32(c->seek_end(o.id, 5).payload, 0), 105u);
    EXPECT_EQ(c->close(o.id), 0);
}

TEST_F(Ops, AccessChecksOnOpenFiles)
{
    dir.write("F.TXT", "content");
    Opened rd = c->open("\\F.TXT", 0);
    Opened wr = c->open("\\F.TXT", 1);
    ASSERT_EQ(rd.status, 0);
    ASSERT_EQ(wr.status, 0);
    EXPECT_EQ(c->write(rd.id, 0, "x"), err_access_denied);
    EXPECT_EQ(c->read(wr.id, 0, 4).status, err_access_denied);
    EXPECT_EQ(c->read(0x7777, 0, 4).status, err_invalid_handle);
    auto b = other_client();
    EXPECT_EQ(b->read(rd.id, 0, 4).status, err_invalid_handle); // another client's id
    EXPECT_EQ(b->close(rd.id), err_invalid_handle);
    // This close succeeds only if the other client's failed attempt left the file open.
    EXPECT_EQ(c->close(rd.id), 0);
    EXPECT_EQ(c->read(rd.id, 0, 4).status, err_invalid_handle);
    EXPECT_EQ(c->close(rd.id), err_invalid_handle);
    EXPECT_EQ(dir.read("F.TXT"), "content");
}

TEST_F(Ops, MalformedPayloadsAreRefused)
{
    struct Case {
        uint8_t func;
        size_t len;
    } cases[] = {{fn_close, 1},     {fn_read, 7},   {fn_write, 5},   {fn_seek_end, 5}, {fn_open, 5},
                 {fn_findnext, 15}, {fn_rename, 0}, {fn_setattr, 0}, {fn_findfirst, 0}};
    for (const Case& k : cases) {
        Answer r = c->query(k.func, Bytes(k.len, 0));
        // A malformed request must still be answered. Which error it gets is left open; only
        // success is ruled out.
        ASSERT_TRUE(r.got);
        EXPECT_NE(r.status, 0) << int(k.func);
    }
    // Rename whose old-path length runs past the payload.
    EXPECT_EQ(c->query(fn_rename, {50, '\\', 'A'}).status, err_invalid_parameter);
    EXPECT_EQ(c->query(0x42, {}).status, err_invalid_function);
}

TEST_F(Ops, UnknownDriveIsRefused)
{
    // The addresses are those of the ordinary client, so only the drive number 25 can cause the
    // refusal.
    DosClient z(*link, client_mac, server_mac, 25);
    EXPECT_EQ(z.getattr("\\X").status, err_invalid_drive);
    EXPECT_FALSE(z.probe().got); // a probe for a drive we do not have gets no answer
}

} // namespace

// A close that carries the time and date a DOS program set (INT 21h
// AX=5701h) stamps the host file with them, in local time or in UTC with
// --utc, and an open reads them back; a plain 2-byte close, a stamp no DOS
// clock can show and a read-only share leave the modification time alone.
// Catches a copy onto the drive that keeps the time of the copy.
TEST_F(Ops, CloseWithTimeAndDateStampsTheHostFile)
{
    // 3 << 11 is 0x1800, 3 << 5 is 0x60, and the last 3 stands for 6 seconds.
    constexpr uint16_t set_time = 0x1863; // 03:03:06
    // 0x1400 is 10 << 9, ten years after 1980; 0x22 is month 1 and day 2.
    constexpr uint16_t set_date = 0x1422; // 1990-01-02
    auto close_stamped = [&](uint16_t id, uint16_t t, uint16_t d) {
        Bytes b;
        w16(b, id);
        w16(b, t);
        w16(b, d);
        return c->query(fn_close, b).status;
    };
    // Asks the host directly, so that a wrong stamp cannot be hidden by the server's own
    // conversion back to DOS time.
    auto mtime = [&] {
        struct stat st {};
        EXPECT_EQ(stat((dir.path + "/STAMP.TXT").c_str(), &st), 0);
        return st.st_mtime;
    };
    for (bool utc : {false, true}) {
        corvane::ServerOptions opt;
        opt.utc = utc;
        start(opt);
        Opened o = c->create("\\STAMP.TXT");
        ASSERT_EQ(o.status, 0);
        ASSERT_EQ(close_stamped(o.id, set_time, set_date), 0);
        time_t t = mtime();
        tm parts{};
        if (utc)
            gmtime_r(&t, &parts);
        else
            localtime_r(&t, &parts);
        EXPECT_EQ(parts.tm_year + 1900, 1990) << "utc " << utc;
        EXPECT_EQ(parts.tm_mon + 1, 1);
        EXPECT_EQ(parts.tm_mday, 2);
        EXPECT_EQ(parts.tm_hour, 3);
        EXPECT_EQ(parts.tm_min, 3);
        EXPECT_EQ(parts.tm_sec, 6);
        // The round trip alone would miss an error made equally in both directions, which is why
        // the host time was checked first.
        Opened again = c->open("\\STAMP.TXT", 0);
        EXPECT_EQ(again.time, set_time);
        EXPECT_EQ(again.date, set_date);
        EXPECT_EQ(c->close(again.id), 0);
    }
    const time_t before = mtime();
    Opened o = c->open("\\STAMP.TXT", 2);
    EXPECT_EQ(close_stamped(o.id, set_time, 0x1400), 0) << "month 0: the close succeeds, the time stays";
    EXPECT_EQ(mtime(), before);
    o = c->open("\\STAMP.TXT", 2);
    EXPECT_EQ(c->close(o.id), 0);
    EXPECT_EQ(mtime(), before);
    start({}, true);
    o = c->open("\\STAMP.TXT", 0);
    // 0x2021 is 1 January 1996, a valid date, so only the read-only share can be what keeps the
    // time unchanged.
    EXPECT_EQ(close_stamped(o.id, 0, 0x2021), 0);
    EXPECT_EQ(mtime(), before) << "a read-only share is not changed";
}
