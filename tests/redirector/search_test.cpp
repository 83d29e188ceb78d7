// Find first and find next: payloads, every failure row (search block and
// found entry untouched), and on success exactly the fields the handler
// owns in the search block and in sda_found_entry.
#include <cstring>

#include "tests/builds.h"
#include "tests/case_name.h"
#include "handler_case.h"
#include "redirector/subfn.h"
#include "wire/payloads.h"

namespace {

// The 24 bytes of a complete find reply: attribute, 11 name bytes, time, date, size, and the two
// values that find next must hand back. The fields hold different values, so a mixed-up copy
// shows.
std::vector<uint8_t> found_reply(uint16_t cluster = 0x0C1C, uint16_t entry = 0x0E1E)
{
    return cat(
        {{0x21}, text("FOUND   TXT"), le16v(0x6001), le16v(0x5222), le32v(0x00054321), le16v(cluster), le16v(entry)});
}

// A drive other than F: is mapped by the test itself before the request; it also decides which CDS
// is passed and which drive byte is expected.
struct SearchCase {
    const char* what;
    uint8_t sub;
    const char* fn1;
    Answer answer;
    Outcome out;
    std::optional<std::vector<uint8_t>> payload = std::nullopt;
    uint8_t drive = RedirLab::local_f;
};

// Differs from the 10h in old_sdb, so the tests can tell whether an attribute came from the SDA or
// from the search block.
constexpr uint8_t search_attr = 0x16;
// A block left by an earlier search: drive, template, attribute 10h, entry 1234h, cluster 5678h,
// and four bytes A1h to A4h that no handler may touch.
const std::vector<uint8_t> old_sdb = {0x85, 'O',  'L',  'D',  ' ',  ' ',  ' ',  ' ',  ' ',  'T', 'M',
                                      'P',  0x10, 0x34, 0x12, 0x78, 0x56, 0xA1, 0xA2, 0xA3, 0xA4};

// Silence means error 2 for find first but 18, no more files, for find next. A reply with status 0
// still fails when it is 23 or 25 bytes long instead of 24, and then the error code is 0. The find
// next rows leave the name empty because their payload comes from the block alone, with the
// cluster sent ahead of the entry.
const SearchCase search_cases[] = {
    // clang-format off
    {"first: wildcards go out unchanged", sub_findfirst, "F:\\DIR\\*.T?T", ok_reply(found_reply()), ok(),
     cat({{search_attr}, text("\\DIR\\*.T?T")})},
    {"first: the root of F:", sub_findfirst, "F:\\", ok_reply(found_reply()), ok(), cat({{search_attr}, text("\\")})},
    {"first: the root of Z:", sub_findfirst, "Z:\\", ok_reply(found_reply()), ok(), std::nullopt, 25},
    {"first: a name of one character", sub_findfirst, "F", no_query(), err(3)},
    {"first: an empty name", sub_findfirst, "", no_query(), err(3)},
    {"first: no reply", sub_findfirst, "F:\\*.*", silence(), err(2)},
    {"first: nothing found", sub_findfirst, "F:\\*.*", status_reply(18), err(18)},
    {"first: 24 bytes with a status", sub_findfirst, "F:\\*.*", status_reply(2, found_reply()), err(2)},
    {"first: 23 bytes, status 0", sub_findfirst, "F:\\*.*", ok_reply(std::vector<uint8_t>(23, 1)), err(0)},
    {"next: the block's values go back", sub_findnext, "", ok_reply(found_reply(0x2222, 0x3333)), ok(),
     cat({le16v(0x5678), le16v(0x1234), {0x10}, text("OLD     TMP")})},
    {"next: no reply is no more files", sub_findnext, "", silence(), err(18)},
    {"next: the end", sub_findnext, "", status_reply(18), err(18)},
    {"next: 25 bytes, status 0", sub_findnext, "", ok_reply(std::vector<uint8_t>(25, 1)), err(0)},
    // clang-format on
};

class Search : public BuildRow<SearchCase> {
public:
    using BuildRow::BuildRow;
};

TABLE_TEST(Table, Search, Outcome, search_cases, CaseWhat())
{
    const SearchCase& c = row();
    SCOPED_TRACE(c.what);
    RedirLab lab(build());
    if (c.drive != RedirLab::local_f) lab.map(c.drive, RedirLab::server_c);
    const bool first = c.sub == sub_findfirst;
    lab.set_name(sda_fn1, c.fn1);
    lab.m.mem.w8(lab.sda_at(sda_search_attr), search_attr);
    // 99h occurs nowhere in the reply, so a byte that still holds it afterwards was not written.
    lab.fill(lab.sda_at(sda_found_entry), dirent_entry_size, 0x99);
    FarPtr sdb = far_add(lab.buffer(), 0x40);
    // The filled area runs on past the search block, so a handler that also stored a directory
    // entry behind it would be caught.
    lab.fill(sdb, sdb_size + dirent_entry_size, 0x55);
    lab.m.mem.write(sdb, old_sdb.data(), old_sdb.size());
    lab.m.mem.w8(lab.sda_at(sda_sdb), 0x85);
    // For find next the DTA points 40h bytes below the block passed in ES:DI, so a handler that
    // updated the block through the DTA would miss it and fail the comparison.
    lab.m.mem.wfar(lab.sda_at(sda_dta), first ? sdb : lab.buffer());
    const std::vector<uint8_t> sdb_before = lab.bytes(sdb, sdb_size + dirent_entry_size);
    const std::vector<uint8_t> found_before = lab.bytes(lab.sda_at(sda_found_entry), dirent_entry_size);
    // The server's answer must be in place before the request, which runs to its end inside the
    // call.
    arm(lab, c.sub, c.answer);
    CpuRegs out = lab.request(c.sub, first ? lab.cds(c.drive) : sdb);
    check_outcome(out, c.out);
    check_sent(lab, c.sub, c.answer, c.payload);
    std::vector<uint8_t> s = lab.bytes(sdb, sdb_size + dirent_entry_size);
    std::vector<uint8_t> e = lab.bytes(lab.sda_at(sda_found_entry), dirent_entry_size);
    // A failed search must leave both structures byte for byte as they were, including the values
    // an earlier search stored.
    if (c.out.cf) {
        EXPECT_EQ(s, sdb_before);
        EXPECT_EQ(e, found_before);
        return;
    }
    // The found entry.
    EXPECT_EQ(std::string(e.begin(), e.begin() + fcb_name_len), "FOUND   TXT");
    EXPECT_EQ(e[dirent_attr], 0x21);
    // The ten bytes between attribute and time are not the handler's to write.
    EXPECT_EQ(std::vector<uint8_t>(e.begin() + 0x0C, e.begin() + 0x16), std::vector<uint8_t>(10, 0x99));
    EXPECT_EQ(le16v(0x6001), std::vector<uint8_t>(e.begin() + dirent_time, e.begin() + dirent_time + 2));
    EXPECT_EQ(le16v(0x5222), std::vector<uint8_t>(e.begin() + dirent_date, e.begin() + dirent_date + 2));
    // The cluster is expected to be zero although the reply carries one; that value belongs in the
    // search block only.
    EXPECT_EQ(le16v(0), std::vector<uint8_t>(e.begin() + dirent_cluster, e.begin() + dirent_cluster + 2));
    EXPECT_EQ(le32v(0x54321), std::vector<uint8_t>(e.begin() + dirent_size, e.begin() + dirent_size + 4));
    // The search block.
    std::vector<uint8_t> want = sdb_before;
    // Rebuilds the reply this row was given, as find next rows use 2222h and 3333h in place of the
    // defaults.
    const std::vector<uint8_t> r = found_reply(first ? 0x0C1C : 0x2222, first ? 0x0E1E : 0x3333);
    // Only find first sets up drive, template and attribute; after find next the old template and
    // 10h must still be there. The drive byte is 85h for F: and 99h for Z:, drive 25.
    if (first) {
        want[sdb_drive] = static_cast<uint8_t>(0x80 | c.drive);
        // This shows only that block and SDA agree on the template; TemplateIsTheFcbName checks
        // its actual text.
        std::vector<uint8_t> fcb = lab.bytes(lab.sda_at(sda_fcb_name), fcb_name_len);
        std::copy(fcb.begin(), fcb.end(), want.begin() + sdb_template);
        want[sdb_attr] = search_attr;
    }
    std::copy(r.begin() + find_rp_pos, r.begin() + find_rp_pos + 2, want.begin() + sdb_dir_entry);
    std::copy(r.begin() + find_rp_dir, r.begin() + find_rp_dir + 2, want.begin() + sdb_dir_cluster);
    EXPECT_EQ(s, want) << "only drive, template, attribute and the two values; nothing behind the block";
}

// The template holds the last path component in FCB form: directory and dot are gone, and the
// eight question marks and TXT fill exactly 11 bytes.
BUILD_TEST(Search, TemplateIsTheFcbName)
{
    RedirLab lab(build());
    lab.set_name(sda_fn1, "F:\\DIR\\????????.TXT");
    FarPtr sdb = lab.buffer();
    lab.m.mem.wfar(lab.sda_at(sda_dta), sdb);
    lab.server.expect(fn_findfirst).reply(Reply::ok(found_reply()));
    lab.request(sub_findfirst, lab.cds(RedirLab::local_f));
    std::vector<uint8_t> s = lab.bytes(sdb, sdb_size);
    EXPECT_EQ(s[sdb_drive], 0x85);
    EXPECT_EQ(std::string(s.begin() + sdb_template, s.begin() + sdb_template + fcb_name_len), "????????TXT");
}

} // namespace
