// Where a name call's answer is the kernel's own FAT drive's: space-padded
// names as FCB calls pass them, device names inside a path, the volume label
// searched from a subdirectory, and the error codes of the name calls that
// a FAT drive refuses. Each table row is a query as a kernel sends it, and
// the answer the FAT drive gives for the same call.
#include <dirent.h>

#include <set>

#include "fixture.h"

using namespace test;
using namespace corvane;

namespace {

class FatAnswers : public ServerTest {
protected:
    // Every host name in the share, directories as "NAME/", recursively.
    std::set<std::string> host_names(const std::string& rel = "") const
    {
        std::set<std::string> out;
        DIR* d = opendir(rel.empty() ? dir.path.c_str() : dir.at(rel).c_str());
        if (!d) return out;
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            std::string path = rel.empty() ? n : rel + "/" + n;
            if (e->d_type == DT_DIR) {
                out.insert(path + "/");
                for (const std::string& s : host_names(path)) out.insert(s);
            } else {
                out.insert(path);
            }
        }
        closedir(d);
        return out;
    }
    // A new empty share and a server on it; the old tree is removed.
    void fresh_share()
    {
        TempDir fresh;
        dir.path.swap(fresh.path);
        start();
    }
};

// FCB calls of OpenDOS pad the base and extension with blanks; the padding
// is no part of the name. Would catch a server that refuses padded names
// (every FCB call failing) or makes host files with blanks in their names.
TEST_F(FatAnswers, PaddedNamesAreTheirUnpaddedSelves)
{
    dir.mkdir("DT");
    Opened o = c->create("\\DT\\FCB     .TXT");
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.name, fcb("FCB.TXT"));
    EXPECT_EQ(c->write(o.id, 0, "hello"), 0);
    EXPECT_EQ(c->close(o.id), 0);
    Opened n = c->create("\\DT\\NOEXT   .   ");
    ASSERT_EQ(n.status, 0);
    EXPECT_EQ(n.name, fcb("NOEXT"));
    c->close(n.id);
    EXPECT_EQ(host_names(), (std::set<std::string>{"DT/", "DT/FCB.TXT", "DT/NOEXT"}));

    struct Case {
        const char* path;
        uint16_t status;
    } opens[] = {
        // clang-format off
        {"\\DT\\FCB     .TXT", 0},
        {"\\DT\\FCB.TXT", 0},
        {"\\DT\\FCB .TXT ", 0},
        {"\\DT\\NOEXT   .   ", 0},
        {"\\DT\\NOEXT   ", 0},
        {"\\DT\\NOEXT.", 0},
        {"\\DT\\FCB2    .TXT", err_file_not_found},
        {"\\DT\\        .TXT", err_path_not_found}, // a name that is all padding
        {"\\DT\\        .   ", err_path_not_found},
        // clang-format on
    };
    for (const Case& k : opens) {
        Opened r = c->open(k.path, 0);
        EXPECT_EQ(r.status, k.status) << k.path;
        if (r.status == 0) c->close(r.id);
    }
    EXPECT_EQ(c->list("\\DT\\FC?     .TXT", 0, "FC?     TXT"), (std::vector<std::string>{fcb("FCB.TXT")}));
    EXPECT_EQ(c->getattr("\\DT\\FCB     .TXT").size, 5u);
    EXPECT_EQ(c->rename("\\DT\\FCB     .TXT", "\\DT\\FCB2    .TXT"), 0);
    EXPECT_EQ(dir.read("DT/FCB2.TXT"), "hello");
    dir.write("DT/W1.TXT", "1");
    dir.write("DT/W2.TXT", "2");
    EXPECT_EQ(c->del("\\DT\\W?      .TXT"), 0);
    EXPECT_EQ(c->del("\\DT\\NOEXT   .   "), 0);
    EXPECT_EQ(host_names(), (std::set<std::string>{"DT/", "DT/FCB2.TXT"}));
}

// A device name in an existing directory is the device, whatever its case
// or extension: NUL opens (and makes no file), the others are found but
// cannot be opened from a file server; no call makes, changes or removes a
// host file of such a name. In a missing directory there is no device, and
// a device has no directories beneath it. Would catch a host file named
// CLOCK$ or NUL, "IF EXIST DIR\NUL" being false, or ECHO > DIR\NUL failing.
TEST_F(FatAnswers, DeviceNamesInAPath)
{
    dir.mkdir("SUB");
    dir.write("A.TXT", "keep");
    const std::set<std::string> before = host_names();
    const char* const devices[] = {
        "NUL", "nul",    "NUL.TXT", "NUL     .   ", "CON",  "Con.Log", "AUX",
        "PRN", "CLOCK$", "COM1",    "com4.dat",     "LPT1", "LPT3",
    };
    for (const char* name : devices) {
        const std::string in = std::string("\\SUB\\") + name;
        const std::string base = fcb(name).substr(0, 8) + "   ";
        bool nul = fcb(name).substr(0, 3) == "NUL" || fcb(name).substr(0, 3) == "nul";
        // The device is found, with the device bit, and only once.
        Found f = c->find_first(0x06, in);
        ASSERT_EQ(f.status, 0) << name;
        EXPECT_EQ(f.attr, attr_device) << name;
        EXPECT_EQ(f.size, 0u) << name;
        std::string upper_base;
        for (char ch : base) upper_base += static_cast<char>(toupper(ch));
        EXPECT_EQ(f.name, upper_base) << name;
        EXPECT_EQ(c->find_next(f, 0x06, upper_base).status, err_no_more_files) << name;
        EXPECT_EQ(c->find_first(0x00, std::string("\\") + name).status, 0) << name; // in the root too
        struct Case {
            const char* call;
            uint16_t status;
        } cases[] = {
            // clang-format off
            {"getattr", err_file_not_found},
            {"setattr", err_file_not_found},
            {"delete", err_access_denied},
            {"rename from", err_access_denied},
            {"rename to", err_access_denied},
            {"mkdir", err_access_denied},
            {"rmdir", err_access_denied},
            {"chdir", err_path_not_found},
            {"open", nul ? uint16_t(0) : err_access_denied},
            {"create", nul ? uint16_t(0) : err_access_denied},
            {"extended open", nul ? uint16_t(0) : err_access_denied},
            {"in a missing directory", err_path_not_found},
            {"as a directory", err_path_not_found},
            // clang-format on
        };
        for (const Case& k : cases) {
            std::string call = k.call;
            uint16_t got = 0xFFFF;
            if (call == "getattr") got = c->getattr(in).status;
            if (call == "setattr") got = c->setattr(attr_hidden, in);
            if (call == "delete") got = c->del(in);
            if (call == "rename from") got = c->rename(in, "\\SUB\\B.TXT");
            if (call == "rename to") got = c->rename("\\A.TXT", in);
            if (call == "mkdir") got = c->mkdir(in);
            if (call == "rmdir") got = c->rmdir(in);
            if (call == "chdir") got = c->chdir(in);
            Opened o;
            if (call == "open") o = c->open(in, 2);
            if (call == "create") o = c->create(in);
            if (call == "extended open") o = c->extopen(in, 0, 0x12, 2);
            if (call == "open" || call == "create" || call == "extended open") {
                got = o.status;
                if (o.status == 0) {
                    EXPECT_EQ(o.size, 0u) << name;
                    EXPECT_EQ(o.name, upper_base) << name;
                    c->close(o.id);
                }
            }
            if (call == "in a missing directory") {
                got = c->find_first(0, std::string("\\NOPE\\") + name).status;
                EXPECT_EQ(c->getattr(std::string("\\NOPE\\") + name).status, got) << name;
                EXPECT_EQ(c->create(std::string("\\NOPE\\") + name).status, got) << name;
            }
            if (call == "as a directory") {
                got = c->create(in + "\\X.TXT").status;
                EXPECT_EQ(c->getattr(in + "\\X.TXT").status, got) << name;
                EXPECT_EQ(c->mkdir(in + "\\X"), got) << name;
            }
            EXPECT_EQ(got, k.status) << name << ": " << k.call;
        }
    }
    EXPECT_EQ(host_names(), before);
    EXPECT_EQ(dir.read("A.TXT"), "keep");
}

// NUL swallows what is written and reads as empty, on every open form.
TEST_F(FatAnswers, NulSwallowsWritesAndReadsEmpty)
{
    dir.mkdir("SUB");
    for (uint8_t func : {fn_open, fn_create, fn_extopen}) {
        Opened o = c->open_like(func, func == fn_open ? 2 : 0, 0x11, 2, "\\SUB\\NUL");
        ASSERT_EQ(o.status, 0) << int(func);
        uint16_t written = 0;
        EXPECT_EQ(c->write(o.id, 0, "data for nobody", &written), 0);
        EXPECT_EQ(written, 15);
        EXPECT_EQ(c->write(o.id, 3, ""), 0); // the DOS way to truncate: nothing to cut
        Answer rd = c->read(o.id, 0, 100);
        EXPECT_EQ(rd.status, 0);
        EXPECT_TRUE(rd.payload.empty());
        Answer end = c->seek_end(o.id, 0);
        ASSERT_EQ(end.payload.size(), 4u);
        EXPECT_EQ(r32(end.payload, 0), 0u);
        EXPECT_TRUE(DosClient::lock_ok(c->lock(o.id, {{0, 10}})));
        // A stamp at close has no file to go to.
        Bytes b;
        w16(b, o.id);
        w16(b, 0x1863);
        w16(b, 0x1422);
        EXPECT_EQ(c->query(fn_close, b).status, 0);
    }
    EXPECT_EQ(host_names(), (std::set<std::string>{"SUB/"}));
    EXPECT_EQ(srv->open_file_count(), 0u);
}

// Names DOS has no device for are plain file names: COM5 and LPT4 are files
// on a FAT drive. A host file named as a device (made by another program)
// shows under a short name that DOS can open and delete.
TEST_F(FatAnswers, OtherNamesAreFiles)
{
    for (const char* name : {"\\COM5", "\\LPT4.TXT", "\\CONS", "\\NULL", "\\CLOCK"}) {
        Opened o = c->create(name);
        ASSERT_EQ(o.status, 0) << name;
        c->close(o.id);
        EXPECT_EQ(c->del(name), 0) << name;
    }
    dir.write("clock$", "made on the host");
    auto names = c->list("\\*.*", 0, all11);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names[0], fcb("CLOCK$"));
    EXPECT_EQ(names[0].find('~'), 3u) << names[0];
    std::string shown = names[0].substr(0, 8);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(c->del("\\" + shown), 0);
    EXPECT_TRUE(host_names().empty());
}

// The label search of a kernel whose current directory is a subdirectory
// names that directory; the label is the drive's all the same. Would catch
// VOL and DIR showing no label from a subdirectory.
TEST_F(FatAnswers, VolumeLabelFromASubdirectory)
{
    dir.mkdir("SUB");
    dir.mkdir("SUB/DEEP");
    Found root = c->find_first(attr_volume, "\\????????.???");
    ASSERT_EQ(root.status, 0);
    EXPECT_EQ(root.attr, attr_volume);
    for (const char* from : {"\\SUB\\????????.???", "\\SUB\\DEEP\\*.*"}) {
        Found l = c->find_first(attr_volume, from);
        ASSERT_EQ(l.status, 0) << from;
        EXPECT_EQ(l.attr, attr_volume) << from;
        EXPECT_EQ(l.name, root.name) << from;
        EXPECT_EQ(c->find_next(l, attr_volume, all11).status, err_no_more_files) << from;
    }
    EXPECT_EQ(c->find_first(attr_volume, "\\NOPE\\????????.???").status, err_path_not_found);
    // Any other mask searches the directory named: "." first, no label.
    Found all = c->find_first(0x3F, "\\SUB\\????????.???");
    ASSERT_EQ(all.status, 0);
    EXPECT_EQ(all.name, ".          ");
}

// The answers a FAT drive gives where the server used to be more
// permissive or gave another code. Each row runs on a fresh tree: D1 and
// SUB are directories, A.TXT is a file. Would catch "MD TB\" creating TB,
// a rename onto its own name or of a directory into another one
// succeeding, and the codes of RD of a file and DEL of a directory.
TEST_F(FatAnswers, NameCallErrorCodes)
{
    struct Case {
        const char* what;
        uint16_t status;
    } cases[] = {
        // clang-format off
        {"mkdir \\TB\\", err_path_not_found},
        {"getattr \\SUB\\", err_path_not_found},
        {"chdir \\SUB\\", err_path_not_found},
        {"rmdir \\SUB\\", err_path_not_found},
        {"delete \\A.TXT\\", err_path_not_found},
        {"open \\A.TXT\\", err_path_not_found},
        {"find \\SUB\\", err_path_not_found},
        {"rename \\A.TXT \\A.TXT", err_access_denied},
        {"rename \\A.TXT \\a.txt", err_access_denied},
        {"rename \\D1 \\SUB\\D1", err_access_denied},
        {"rename \\D1 \\D2", 0},
        {"rename \\A.TXT \\SUB\\A.TXT", 0},
        {"rmdir \\A.TXT", err_access_denied},
        {"rmdir \\NOPE", err_path_not_found},
        {"delete \\SUB", err_file_not_found},
        {"delete \\NOPE\\X", err_path_not_found},
        {"getattr \\A?.TXT", err_file_not_found},
        {"getattr \\S*", err_file_not_found},
        // clang-format on
    };
    for (const Case& k : cases) {
        fresh_share();
        dir.mkdir("D1");
        dir.mkdir("SUB");
        dir.write("A.TXT", "a");
        const std::set<std::string> before = host_names();
        std::string w = k.what;
        size_t sp = w.find(' ');
        std::string call = w.substr(0, sp), args = w.substr(sp + 1);
        size_t sp2 = args.find(' ');
        std::string p1 = args.substr(0, sp2), p2 = sp2 == std::string::npos ? "" : args.substr(sp2 + 1);
        uint16_t got = 0xFFFF;
        if (call == "mkdir") got = c->mkdir(p1);
        if (call == "rmdir") got = c->rmdir(p1);
        if (call == "chdir") got = c->chdir(p1);
        if (call == "delete") got = c->del(p1);
        if (call == "getattr") got = c->getattr(p1).status;
        if (call == "open") got = c->open(p1, 0).status;
        if (call == "find") got = c->find_first(0x16, p1).status;
        if (call == "rename") got = c->rename(p1, p2);
        EXPECT_EQ(got, k.status) << k.what;
        // A refusal changes nothing.
        if (k.status != 0) { EXPECT_EQ(host_names(), before) << k.what; }
    }
}

// FreeDOS and OpenDOS pass a name with a blank first on, and their FAT keeps
// the blank. Would catch such names refused with "path not found", made
// without their blank, or a host file of that form hidden behind a short
// name; trailing blanks stay padding, so such host names keep short names.
TEST_F(FatAnswers, LeadingBlanksArePartOfTheName)
{
    dir.mkdir("DT");
    Opened o = c->create("\\DT\\ LEAD.TXT");
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.name, fcb(" LEAD.TXT"));
    EXPECT_EQ(c->write(o.id, 0, "lead"), 0);
    EXPECT_EQ(c->close(o.id), 0);
    EXPECT_EQ(host_names(), (std::set<std::string>{"DT/", "DT/ LEAD.TXT"}));
    EXPECT_EQ(dir.read("DT/ LEAD.TXT"), "lead");
    Opened again = c->open("\\DT\\ lead.txt", 0);
    EXPECT_EQ(again.status, 0);
    c->close(again.id);
    EXPECT_EQ(c->open("\\DT\\LEAD.TXT", 0).status, err_file_not_found);
    Found f = c->find_first(0x16, "\\DT\\ LEAD.TXT");
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.name, fcb(" LEAD.TXT"));
    EXPECT_EQ(c->del("\\DT\\ LEAD.TXT"), 0);
    EXPECT_EQ(host_names(), (std::set<std::string>{"DT/"}));

    // Host files: leading blanks in either part show as themselves, a
    // trailing blank (dropped by the FCB form) does not.
    fresh_share();
    dir.write(" HOST.TXT", "h");
    dir.write("X. AB", "x");
    dir.write("TAIL .TXT", "t");
    dir.write("  ", "b");
    std::vector<std::string> names = c->list("\\????????.???", 0x16, all11);
    std::set<std::string> shown(names.begin(), names.end());
    EXPECT_EQ(shown.count(fcb(" HOST.TXT")), 1u);
    EXPECT_EQ(shown.count(fcb("X. AB")), 1u);
    EXPECT_EQ(shown.count(fcb("TAIL.TXT")), 0u);
    EXPECT_EQ(shown.size(), 4u); // the other two under short names
    Opened host = c->open("\\ HOST.TXT", 0);
    EXPECT_EQ(host.status, 0);
    c->close(host.id);

    struct Case {
        const char* path;
        uint16_t status;
    } refused[] = {
        // clang-format off
        {"\\ ", err_path_not_found},           // nothing but blanks
        {"\\   .TXT", err_path_not_found},
        {"\\ \\HOST.TXT", err_path_not_found},
        {"\\ .", err_path_not_found},
        {"\\ ..", err_path_not_found},
        // clang-format on
    };
    for (const Case& k : refused) {
        EXPECT_EQ(c->create(k.path).status, k.status) << k.path;
        EXPECT_EQ(c->mkdir(k.path), k.status) << k.path;
    }
}

// OpenDOS hands "\DT\\R.TXT" on as typed; its FAT reads the doubled
// backslash as one. Would catch such paths refused, or a doubled backslash
// at the end (a trailing one, refused on FAT) accepted.
TEST_F(FatAnswers, DoubledBackslashesAreOneSeparator)
{
    dir.mkdir("DT");
    dir.write("DT/R.TXT", "r");
    struct Case {
        const char* path;
        uint16_t status;
    } opens[] = {
        // clang-format off
        {"\\DT\\\\R.TXT", 0},
        {"\\\\DT\\R.TXT", 0},
        {"\\DT\\\\\\R.TXT", 0},
        {"\\DT\\\\", err_path_not_found},
        {"\\DT\\R.TXT\\\\", err_path_not_found},
        {"\\DT\\\\..\\DT\\R.TXT", err_path_not_found},
        // clang-format on
    };
    for (const Case& k : opens) {
        Opened o = c->open(k.path, 0);
        EXPECT_EQ(o.status, k.status) << k.path;
        if (o.status == 0) {
            EXPECT_EQ(o.name, fcb("R.TXT")) << k.path;
            c->close(o.id);
        }
    }
    Opened n = c->create("\\DT\\\\N.TXT");
    ASSERT_EQ(n.status, 0);
    c->close(n.id);
    EXPECT_EQ(c->mkdir("\\DT\\\\SUB"), 0);
    EXPECT_EQ(c->getattr("\\DT\\\\SUB").status, 0);
    EXPECT_EQ(c->find_first(0x16, "\\DT\\\\R.*").name, fcb("R.TXT"));
    EXPECT_EQ(c->del("\\DT\\\\N.TXT"), 0);
    EXPECT_EQ(host_names(), (std::set<std::string>{"DT/", "DT/R.TXT", "DT/SUB/"}));
}

// FIND ".." in a directory just beneath the root reaches the server as a
// search of the root itself, which has no entry of its own: FAT answers "no
// more files" there. Would catch "path not found" instead.
TEST_F(FatAnswers, SearchOfTheRootItselfFindsNothing)
{
    dir.mkdir("DT");
    for (uint8_t mask : {0x10, 0x16, 0x00}) {
        EXPECT_EQ(c->find_first(mask, "\\").status, err_no_more_files) << int(mask);
        EXPECT_EQ(c->find_first(mask, "").status, err_no_more_files) << int(mask);
    }
    EXPECT_EQ(c->find_first(0x10, "\\DT").name, fcb("DT"));
}

} // namespace
