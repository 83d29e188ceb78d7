// A short DOS session through the lab's file services on F:, on the MS-DOS
// and the FreeDOS flavour: make and enter a directory, create a file, write
// 3000 bytes, close, open, read them back, find it, rename, delete. The
// server is the scripted responder with a small file store behind it; the
// test checks what DOS sees and, for a few queries, what went out.
#include <gtest/gtest.h>
#include "tests/builds.h"

#include <map>
#include <set>

#include "lab/dos_files.h"
#include "redir_lab.h"
#include "redirector/subfn.h"
#include "wire/bytes.h"
#include "wire/payloads.h"

namespace {

// Splits at the first dot, then pads or cuts the parts to 8 and 3 characters: "REPORT.TXT" becomes
// "REPORT  TXT". A name without a dot gets three blanks as its extension.
std::string fcb_of(const std::string& name)
{
    std::string base = name.substr(0, name.find('.'));
    std::string ext = name.find('.') == std::string::npos ? "" : name.substr(name.find('.') + 1);
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + ext;
}

// Compares position by position, case included. A '?' also matches a padding blank, so eleven of
// them match every name. Both strings must hold at least fcb_name_len characters, since the loop
// indexes them unchecked.
bool fcb_match(const std::string& tmpl, const std::string& fcb)
{
    for (size_t i = 0; i < fcb_name_len; ++i)
        if (tmpl[i] != '?' && tmpl[i] != fcb[i]) return false;
    return true;
}

// Files and directories by path ("\DATA\REPORT.TXT"); search values are
// (directory index, position).
struct FileStore {
    // The map's sorted order is what gives a search position its meaning. Keys carry no drive
    // letter and are compared exactly, so paths must arrive in upper case and complete from the
    // root.
    std::map<std::string, std::vector<uint8_t>> files;
    // The empty string is the root: "\F.BIN" cut at its last backslash leaves "". Directories are
    // only appended, so an index handed out in a search reply stays valid.
    std::vector<std::string> dirs{""};
    // Maps a file id to a path, not to contents, so requests through an id see the file's current
    // bytes. Lookups use at(), which throws for an id that was never given out or is closed.
    std::map<uint16_t, std::string> open;
    // Counts up with each create or open and takes no notice of closes, so a closed file's id is
    // not handed out again until the 16-bit counter wraps.
    uint16_t next_id = 0x100;

    // Takes the half-open range from..to of a payload. Paths there have no terminating NUL; their
    // end is the payload's end or a stored length.
    static std::string path_of(const std::vector<uint8_t>& p, size_t from, size_t to)
    {
        return std::string(p.begin() + static_cast<long>(from), p.begin() + static_cast<long>(to));
    }
    bool has_dir(const std::string& d) const { return std::find(dirs.begin(), dirs.end(), d) != dirs.end(); }

    // Builds the reply shared by create and open: attribute, 11-byte FCB name, two fixed words,
    // size, id, action and mode, 25 bytes in all. The size lookup through files[path] would insert
    // a missing path, so callers make sure that the file exists first.
    std::vector<uint8_t> entry_reply(const std::string& path, uint8_t attr, uint16_t id, uint16_t action, uint8_t mode)
    {
        std::string name = path.substr(path.rfind('\\') + 1);
        return cat({{attr},
                    text(fcb_of(name)),
                    le16v(0x6000),
                    le16v(0x5221),
                    le32v(static_cast<uint32_t>(files[path].size())),
                    le16v(id),
                    le16v(action),
                    {mode}});
    }

    // Rebuilds the directory's list on each call and scans from pos. The reply carries i + 1, so
    // the next call resumes behind the match: with one file the first reply returns position 1,
    // and a search from 1 finds the list exhausted. Adding or deleting files between calls shifts
    // the positions. Directories are not listed, and dir must be a valid index into dirs.
    Reply find(uint16_t dir, uint16_t pos, const std::string& tmpl)
    {
        std::vector<std::string> names;
        // The whole part before the last backslash must equal the directory, so files in its
        // subdirectories are left out.
        for (const auto& [path, data] : files)
            if (path.substr(0, path.rfind('\\')) == dirs[dir]) names.push_back(path);
        for (uint16_t i = pos; i < names.size(); ++i) {
            std::string name = names[i].substr(names[i].rfind('\\') + 1);
            if (!fcb_match(tmpl, fcb_of(name))) continue;
            return Reply::ok(cat({{0x20},
                                  text(fcb_of(name)),
                                  le16v(0x6000),
                                  le16v(0x5221),
                                  le32v(static_cast<uint32_t>(files[names[i]].size())),
                                  le16v(dir),
                                  le16v(static_cast<uint16_t>(i + 1))}));
        }
        return Reply::status(err_no_more_files);
    }

    // Answers one query from the store, with status 0 for success and DOS error codes otherwise,
    // except for disk information. A function without a case gets status 1, which the directory
    // removal test relies on.
    Reply serve(const Query& q)
    {
        std::vector<uint8_t> p = q.payload();
        switch (q.func()) {
        case fn_mkdir: dirs.push_back(path_of(p, 0, p.size())); return Reply::ok();
        // An exact comparison with the stored names, so the redirector must send the resolved
        // path: "f:data" has to arrive as "\DATA".
        case fn_chdir: return has_dir(path_of(p, 0, p.size())) ? Reply::ok() : Reply::status(3);
        case fn_create:
        case fn_open: {
            std::string path = path_of(p, open_rq_path, p.size());
            // Open needs an existing file, while create goes on and makes one.
            if (q.func() == fn_open && !files.count(path)) return Reply::status(2);
            // The index operator inserts a missing file, and clear() empties an existing one, so
            // create covers both cases.
            if (q.func() == fn_create) files[path].clear();
            uint16_t id = next_id++;
            open[id] = path;
            // A created file is reported with mode 2, read and write, whatever its parameter word
            // holds, because create passes attributes in that place.
            uint8_t mode = q.func() == fn_create ? 2 : p[open_rq_param]; // the mode asked for, sharing bits too
            return Reply::ok(entry_reply(path, 0x20, id, q.func() == fn_create ? 2 : 1, mode));
        }
        case fn_write: {
            std::vector<uint8_t>& f = files[open.at(le16(p.data() + write_rq_id))];
            uint32_t at = le32(p.data() + write_rq_pos);
            size_t n = p.size() - write_rq_data;
            // A write without data sets the length exactly to the position, shorter or longer.
            // After 500 bytes, an empty write at 120 leaves 120.
            if (n == 0) f.resize(at);
            // Grows the file when the data ends beyond it; a gap before the position is filled
            // with zero bytes. The copy below needs this room.
            if (f.size() < at + n) f.resize(at + n);
            std::copy(p.begin() + write_rq_data, p.end(), f.begin() + at);
            return Reply::ok(le16v(static_cast<uint16_t>(n)));
        }
        case fn_read: {
            const std::vector<uint8_t>& f = files[open.at(le16(p.data() + read_rq_id))];
            uint32_t at = le32(p.data() + read_rq_pos);
            // The end is held to the file size: a 3000-byte file read at 2060 for 1030 bytes gives
            // 2060..2999, which is 940 bytes. At position 3000 the range is empty, and the empty
            // reply means end of file.
            uint32_t end = std::min<uint32_t>(static_cast<uint32_t>(f.size()), at + le16(p.data() + read_rq_count));
            return Reply::ok(at < end ? std::vector<uint8_t>(f.begin() + at, f.begin() + end) : std::vector<uint8_t>{});
        }
        case fn_close: open.erase(le16(p.data() + close_rq_id)); return Reply::ok();
        case fn_seek_end: {
            const std::vector<uint8_t>& f = files[open.at(le16(p.data() + seek_rq_id))];
            // The offset is signed and counts from the end: size 3000 with offset -1000 gives
            // 2000. Without the cast to a signed type the offset would be added as a large
            // positive number.
            return Reply::ok(
                le32v(static_cast<uint32_t>(f.size() + static_cast<int32_t>(le32(p.data() + seek_rq_offset)))));
        }
        case fn_findfirst: {
            std::string path = path_of(p, ff_rq_path, p.size());
            std::string dir = path.substr(0, path.rfind('\\'));
            if (!has_dir(dir)) return Reply::status(3);
            // The check above guarantees a hit, so the distance is a real index. It goes back to
            // the client as the directory half of the search value.
            uint16_t d = static_cast<uint16_t>(std::find(dirs.begin(), dirs.end(), dir) - dirs.begin());
            std::string last = path.substr(path.rfind('\\') + 1);
            std::string tmpl;
            { // the template in FCB form, as the entry builds it
                size_t dot = last.find('.');
                // Without a dot, substr takes the whole name. A '*' is not expanded here and
                // fcb_match knows only '?', so the wildcards must already be question marks when
                // the query arrives.
                std::string b = last.substr(0, dot), e = dot == std::string::npos ? "" : last.substr(dot + 1);
                b.resize(8, ' ');
                e.resize(3, ' ');
                tmpl = b + e;
            }
            return find(d, 0, tmpl);
        }
        case fn_findnext:
            // The query brings directory, position and template along, so the store keeps no state
            // for a running search.
            return find(le16(p.data() + fn_rq_dir), le16(p.data() + fn_rq_pos), path_of(p, fn_rq_template, fn_rq_len));
        case fn_rename: {
            // The old path has a length byte, and the new one is whatever remains of the payload
            // after it.
            std::string from = path_of(p, rename_rq_old, rename_rq_old + p[rename_rq_old_len]),
                        to = path_of(p, rename_rq_old + p[rename_rq_old_len], p.size());
            if (!files.count(from)) return Reply::status(2);
            files[to] = files[from];
            files.erase(from);
            return Reply::ok();
        }
        // erase() returns the number of entries removed, so 0 means that there was no such file.
        case fn_delete: return files.erase(path_of(p, 0, p.size())) ? Reply::ok() : Reply::status(2);
        case fn_getattr: {
            std::string path = path_of(p, 0, p.size());
            if (!files.count(path)) return Reply::status(2);
            // Nine bytes with the attribute last, unlike the create and open reply, which starts
            // with it.
            return Reply::ok(
                cat({le16v(0x6000), le16v(0x5221), le32v(static_cast<uint32_t>(files[path].size())), {0x20}}));
        }
        // The status word is data here, not an error: 0xF804 holds the media byte F8h in its high
        // half and 4 sectors per cluster in its low half. The payload gives total clusters, bytes
        // per sector and free clusters.
        case fn_diskinfo: return Reply::status(0xF804, cat({le16v(4000), le16v(512), le16v(1000)}));
        default: return Reply::status(1);
        }
    }
};

const DosFlavour session_rows[] = {DosFlavour::msdos, DosFlavour::freedos};
std::string flavour_name(DosFlavour f, size_t) { return f == DosFlavour::msdos ? "msdos" : "freedos"; }
class Session : public BuildRow<DosFlavour> {
public:
    using BuildRow::BuildRow;
};

// The steps build on one another: the current directory, the handle and the stored file carry
// over. Steps that later ones depend on use ASSERT, so a failure stops the session instead of
// causing follow-up errors.
TABLE_TEST(Flavours, Session, CreateWriteReadFindRenameDelete, session_rows, flavour_name)
{
    RedirLabOptions o;
    o.flavour = row();
    RedirLab lab(build(), o);
    FileStore store;
    // The callback holds a reference to the store, so the store must stay alive for as long as
    // requests are made.
    lab.server.set_fallback([&store](const Query& q) { return std::vector<Reply>{store.serve(q)}; });
    DosFiles dos(lab.dos);

    ASSERT_EQ(dos.mkdir("F:\\DATA"), 0);
    // Lower case and no leading backslash, to show that the path is completed and raised to upper
    // case before the server compares it.
    ASSERT_EQ(dos.chdir("f:data"), 0);
    EXPECT_EQ(dos.current_dir(RedirLab::local_f), "F:\\DATA");

    uint16_t h = 0xFFFF;
    ASSERT_EQ(dos.create("F:report.txt", 0x20, h), 0);
    // Must be taken directly after the create, while that is the last query, and used before
    // another request adds to the list.
    const Query& create = lab.server.queries().back();
    const std::vector<uint8_t> cp = create.payload();
    EXPECT_EQ(create.func(), fn_create);
    EXPECT_EQ(cp[open_rq_param], 0x20) << "the attributes DOS pushed";
    EXPECT_EQ(std::string(cp.begin() + open_rq_path, cp.end()), "\\DATA\\REPORT.TXT");

    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
    size_t before = lab.sent();
    uint16_t written = 0;
    ASSERT_EQ(dos.write(h, data, written), 0);
    EXPECT_EQ(written, 3000);
    // Counts the frames of one DOS write, so a repeated send would show up here as well as wrong
    // chunking.
    EXPECT_EQ(lab.sent() - before, 3u) << "1024 + 1024 + 952";
    EXPECT_EQ(lab.m.mem.r32(far_add(lab.dos.sft_entry(h), sft_size)), 3000u);
    ASSERT_EQ(dos.close(h), 0);
    EXPECT_EQ(lab.m.mem.r16(far_add(lab.dos.sft_entry(h), sft_handles)), 0) << "the SFT is free again";
    EXPECT_EQ(store.files["\\DATA\\REPORT.TXT"], data);

    // Mode 0x40 is read access with deny-none sharing. The read access makes the later write fail,
    // and with deny-none the seek from the end goes to the server on both flavours.
    ASSERT_EQ(dos.open("F:\\DATA\\REPORT.TXT", 0x40, h), 0);
    std::vector<uint8_t> back;
    // Asking for more than the file holds is a success with fewer bytes, not an error.
    ASSERT_EQ(dos.read(h, 4000, back), 0);
    EXPECT_EQ(back, data);
    ASSERT_EQ(dos.read(h, 10, back), 0);
    EXPECT_TRUE(back.empty()) << "end of file";
    uint32_t pos = 0;
    ASSERT_EQ(dos.seek(h, SeekFrom::end, -1000, pos), 0);
    EXPECT_EQ(pos, 2000u);
    uint16_t w = 0;
    EXPECT_EQ(dos.write(h, std::vector<uint8_t>{1}, w), err_access_denied) << "opened read-only";
    ASSERT_EQ(dos.close(h), 0);

    FoundFile f;
    ASSERT_EQ(dos.find_first("F:\\DATA\\*.*", 0x16, f), 0);
    EXPECT_EQ(f.name, "REPORT.TXT");
    EXPECT_EQ(f.size, 3000u);
    EXPECT_EQ(lab.m.mem.r8(lab.dos.dta()), 0x85) << "the caller's DTA holds the search block";
    EXPECT_EQ(dos.find_next(f), err_no_more_files);

    // The old name has no directory and depends on the chdir above: it has to resolve to
    // "\DATA\REPORT.TXT" for the store to find it.
    ASSERT_EQ(dos.rename("F:REPORT.TXT", "F:\\DATA\\FINAL.TXT"), 0);
    FileAttr a;
    ASSERT_EQ(dos.get_attr("F:FINAL.TXT", a), 0);
    EXPECT_EQ(a.size, 3000u);
    EXPECT_EQ(dos.get_attr("F:REPORT.TXT", a), 2);
    ASSERT_EQ(dos.remove("F:\\DATA\\FINAL.TXT"), 0);
    // The directory still exists but is empty, so the answer is "no more files" and not status 3
    // for a missing path.
    EXPECT_EQ(dos.find_first("F:\\DATA\\*.*", 0, f), err_no_more_files);
    EXPECT_TRUE(store.files.empty());

    DiskFree d;
    // Drive numbers count from 1 for A: in this call, so 6 is F:.
    ASSERT_EQ(dos.disk_free(6, d), 0);
    EXPECT_EQ(d.sectors_per_cluster, 4);
    EXPECT_EQ(d.media, 0xF8);
    EXPECT_EQ(d.total_clusters, 4000);
    EXPECT_EQ(d.bytes_per_sector, 512);
    EXPECT_EQ(d.free_clusters, 1000);

    EXPECT_TRUE(lab.chained.empty()) << "every request on F: was served";
    EXPECT_TRUE(lab.server.problems().empty());
}

// The redirector can remove no directory the drive is in.
BUILD_TEST(Session, RemovingTheCurrentDirectoryIsRefused)
{
    RedirLab lab(build());
    FileStore store;
    lab.server.set_fallback([&store](const Query& q) { return std::vector<Reply>{store.serve(q)}; });
    DosFiles dos(lab.dos);
    ASSERT_EQ(dos.mkdir("F:\\FOOBAR"), 0);
    // "\FOO" is a prefix of "\FOOBAR", the current directory. A check that compared only the
    // leading characters would wrongly refuse to remove it.
    ASSERT_EQ(dos.mkdir("F:\\FOO"), 0);
    ASSERT_EQ(dos.chdir("F:\\FOOBAR"), 0);
    size_t before = lab.sent();
    EXPECT_EQ(dos.rmdir("F:\\FOOBAR"), err_current_dir);
    EXPECT_EQ(dos.rmdir("F:\\"), err_access_denied) << "a root is never removed";
    // Both refusals must be decided locally, before anything goes out.
    EXPECT_EQ(lab.sent(), before);
    EXPECT_EQ(dos.rmdir("F:\\FOO"), 1) << "the sibling reaches the server (which knows no rmdir here)";
}

// A zero-length write cuts the file where the position stands.
BUILD_TEST(Session, ZeroLengthWriteTruncates)
{
    RedirLab lab(build());
    FileStore store;
    lab.server.set_fallback([&store](const Query& q) { return std::vector<Reply>{store.serve(q)}; });
    DosFiles dos(lab.dos);
    uint16_t h = 0;
    ASSERT_EQ(dos.create("F:\\LOG.TXT", 0, h), 0);
    uint16_t w = 0;
    // The 500 bytes leave the position at 500, so without the seek to 120 the empty write would
    // cut nothing.
    ASSERT_EQ(dos.write(h, std::vector<uint8_t>(500, 'x'), w), 0);
    uint32_t pos = 0;
    ASSERT_EQ(dos.seek(h, SeekFrom::start, 120, pos), 0);
    ASSERT_EQ(dos.write(h, std::vector<uint8_t>{}, w), 0);
    EXPECT_EQ(w, 0);
    // The SFT and the server's file must agree on the new length, since DOS works from the size in
    // the SFT.
    EXPECT_EQ(lab.m.mem.r32(far_add(lab.dos.sft_entry(h), sft_size)), 120u);
    EXPECT_EQ(store.files["\\LOG.TXT"].size(), 120u);
}

} // namespace

namespace {

// FreeDOS asks the redirector to seek from the end only for files opened
// deny-read or deny-none; MS-DOS always asks.
BUILD_TEST(Session, SeekFromEndByFlavour)
{
    for (DosFlavour fl : {DosFlavour::msdos, DosFlavour::freedos}) {
        // Sharing modes with read access: compatibility, deny write, deny read and deny none. Each
        // combination gets a fresh lab and store, so no open file carries over.
        for (uint8_t mode : {0x00, 0x20, 0x30, 0x40}) {
            RedirLabOptions o;
            o.flavour = fl;
            RedirLab lab(build(), o);
            FileStore store;
            // Placed straight into the store, so that the test needs no create before the open.
            store.files["\\F.BIN"] = std::vector<uint8_t>(700);
            lab.server.set_fallback([&store](const Query& q) { return std::vector<Reply>{store.serve(q)}; });
            DosFiles dos(lab.dos);
            uint16_t h = 0;
            ASSERT_EQ(dos.open("F:\\F.BIN", mode, h), 0);
            // Taken after the open, so that the difference covers the seek alone.
            size_t before = lab.sent();
            uint32_t pos = 0;
            ASSERT_EQ(dos.seek(h, SeekFrom::end, -100, pos), 0);
            // 700 - 100 is 600 whether the server works it out or DOS uses the size in the SFT, so
            // the frame count below is what tells the two ways apart.
            EXPECT_EQ(pos, 600u);
            bool asked = fl == DosFlavour::msdos || mode == 0x30 || mode == 0x40;
            EXPECT_EQ(lab.sent() - before, asked ? 1u : 0u) << "flavour " << int(fl) << " mode " << int(mode);
        }
    }
}

} // namespace
