// Requests on an open file: close, read, write, lock/unlock, seek from end
// and the old-style unlock. The read and write tables run against a file
// the responder keeps, so chunking, positions, partial transfers and
// failures part-way are checked on the bytes; replies that claim more than
// was asked must never move CX, sft_pos or sft_size past what was really
// transferred, and never put more than CX bytes into the caller's buffer.
#include <cstring>

#include "tests/builds.h"
#include "tests/case_name.h"
#include "handler_case.h"
#include "redirector/subfn.h"
#include "wire/bytes.h"
#include "wire/payloads.h"

namespace {

// Two different bytes, so that an id sent in the wrong byte order is noticed.
constexpr uint16_t file_id = 0x0A0B;

uint32_t pos_of(RedirLab& lab) { return lab.m.mem.r32(far_add(lab.sft(), sft_pos)); }
uint32_t size_of(RedirLab& lab) { return lab.m.mem.r32(far_add(lab.sft(), sft_size)); }

// Runs a request on the lab's SFT with the DTA pointing at the lab's buffer, where read puts its
// data and write takes it from. DX gets a fixed pattern, so requests that pass arguments in DX,
// such as lock and seek, set up their registers themselves.
CpuRegs file_request(RedirLab& lab, uint8_t sub, uint16_t cx, uint16_t bx = 0)
{
    CpuRegs r = lab.caller();
    r.cx = cx;
    r.bx = bx;
    r.dx = 0xD1D2;
    lab.m.mem.wfar(lab.sda_at(sda_dta), lab.buffer());
    return lab.request(sub, lab.sft(), r);
}

// ---- close ----------------------------------------------------------------

struct CloseCase {
    const char* what;
    // The SFT's handle count before the close.
    uint16_t handles;
    Answer answer;
    Outcome out;
    uint16_t dev_info = sft_dev_remote | RedirLab::local_f;
};

// Packed as hours, minutes and two-second units: 3 << 11 | 3 << 5 | 3 = 0x1863.
constexpr uint16_t set_time = 0x1863; // 03:03:06
// Packed as years since 1980, month and day: 10 << 9 | 1 << 5 | 2 = 0x1422.
constexpr uint16_t set_date = 0x1422; // 1990-01-02
constexpr uint16_t date_set_info = sft_dev_remote | sft_dev_date_set | RedirLab::local_f;

// Catches a close that tells the server while another handle (DUP, DUP2, a
// child's inherited handle) still uses the SFT, and a close that drops the
// time and date a program set: the server would close the file under the
// other handle, or stamp the host file with the time of the copy.
const CloseCase close_cases[] = {
    // clang-format off
    {"no reply is success", 1, silence(), ok()},
    {"a reply with a payload is success", 1, status_reply(5, {1}), ok()},
    {"empty reply refusing", 1, status_reply(6), err(6)},
    {"last handle, empty reply", 1, ok_reply(), ok()},
    {"handles already 0 stay 0", 0, ok_reply(), ok()},
    {"another handle remains: nothing sent", 2, no_query(), ok()},
    {"two more handles remain: nothing sent", 3, no_query(), ok()},
    {"date set: time and date travel along", 1, ok_reply(), ok(), date_set_info},
    {"date set, another handle remains", 2, no_query(), ok(), date_set_info},
    // clang-format on
};

class Close : public BuildRow<CloseCase> {
public:
    using BuildRow::BuildRow;
};

TABLE_TEST(Table, Close, Outcome, close_cases, CaseWhat())
{
    const CloseCase& c = row();
    SCOPED_TRACE(c.what);
    RedirLab lab(build());
    lab.open_sft(file_id, 2);
    lab.m.mem.w16(far_add(lab.sft(), sft_handles), c.handles);
    lab.m.mem.w16(far_add(lab.sft(), sft_dev_info), c.dev_info);
    // Time and date are filled in for every row, so the rows without the date-set flag show that
    // they are not sent merely because they are there.
    lab.m.mem.w16(far_add(lab.sft(), sft_time), set_time);
    lab.m.mem.w16(far_add(lab.sft(), sft_date), set_date);
    arm(lab, fn_close, c.answer);
    CpuRegs out = file_request(lab, sub_close, 0);
    check_outcome(out, c.out);
    std::vector<uint8_t> want = le16v(file_id);
    // The flag lengthens the payload from 2 bytes to 6: id, time, date.
    if (c.dev_info & sft_dev_date_set) want = cat({want, le16v(set_time), le16v(set_date)});
    check_sent(lab, fn_close, c.answer, want);
    // The count drops by one even when the server refuses the close, so a refused file does not
    // keep its SFT. From 0 it must not wrap to FFFFh.
    EXPECT_EQ(lab.m.mem.r16(far_add(lab.sft(), sft_handles)), c.handles ? c.handles - 1 : 0);
}

// ---- read -------------------------------------------------------------------

struct ReadCase {
    const char* what;
    uint8_t mode;
    uint32_t file_size;
    uint32_t pos;
    uint16_t cx;
    // One entry per chunk; repeated sends of the same query are folded into one before the
    // comparison.
    std::vector<std::pair<uint32_t, uint16_t>> asked; // (position, count) of each query
    Outcome out;
    // A failed read leaves CX as the caller set it, even when an earlier chunk had arrived.
    uint16_t cx_after;
    // Index into asked, counted from 0; -1 means that no query fails.
    int fail_at = -1;       // this query is answered badly ...
    Answer bad = silence(); // ... like this
    int extra = 0;          // bytes a reply carries beyond what was asked
};

// The added high byte makes blocks 256 bytes apart differ: content(0) is 0 and content(256) is 1.
// Without it the pattern would repeat every 256 bytes, and data taken from a wrong offset could
// pass.
uint8_t content(uint32_t at) { return static_cast<uint8_t>(at * 7 + (at >> 8)); }

// The 2060-byte row: 1030 bytes come from 10000, then 470 of the 1030 asked for at 11030, since
// the file ends at 11500. That makes 1500 in CX. In the carry row, 0xFC00 + 1030 is 0x10006, so
// the second query needs the high word of the position.
const ReadCase read_cases[] = {
    // clang-format off
    {"write-only access", 1, 100, 0, 10, {}, err(5), 10},
    {"access value 3", 3, 100, 0, 10, {}, err(5), 10},
    {"CX = 0 sends nothing", 0, 100, 5, 0, {}, ok(), 0},
    {"2060 bytes 1500 before the end", 0, 11500, 10000, 2060, {{10000, 1030}, {11030, 1030}}, ok(), 1500},
    {"exactly 1030 bytes in one query", 2, 5000, 0, 1030, {{0, 1030}}, ok(), 1030},
    {"at the end of the file", 0, 300, 300, 50, {{300, 50}}, ok(), 0},
    {"positions carry into the high word", 0, 0x20000, 0xFC00, 2000, {{0xFC00, 1030}, {0x10006, 970}}, ok(), 2000},
    {"no reply to the second chunk", 0, 5000, 0, 2000, {{0, 1030}, {1030, 970}}, err(2), 2000, 1, silence()},
    {"refused in the first chunk", 0, 5000, 0, 2000, {{0, 1030}}, err(6), 2000, 0, status_reply(6)},
    {"a reply longer than its chunk", 0, 5000, 0, 100, {{0, 100}}, ok(), 100, -1, silence(), 60},
    {"longer replies to every chunk", 0, 5000, 0, 1100, {{0, 1030}, {1030, 70}}, ok(), 1100, -1, silence(), 300},
    // Every size modulo 4 (the copy moves dwords, then what is left).
    {"one byte", 0, 5000, 3, 1, {{3, 1}}, ok(), 1},
    {"three bytes", 0, 5000, 5, 3, {{5, 3}}, ok(), 3},
    {"a whole chunk and one byte", 0, 5000, 1, 1031, {{1, 1030}, {1031, 1}}, ok(), 1031},
    {"the end of the file after 1029 bytes", 0, 1030, 1, 1030, {{1, 1030}}, ok(), 1029},
    // clang-format on
};

class Read : public BuildRow<ReadCase> {
public:
    using BuildRow::BuildRow;
};

// Arms one expectation for each query the row lists, runs the read, then compares the queries, CX,
// the position and the caller's buffer. The answers are computed from the query itself, so a wrong
// position or count also brings wrong data.
TABLE_TEST(Table, Read, Outcome, read_cases, CaseWhat())
{
    const ReadCase& c = row();
    SCOPED_TRACE(c.what);
    RedirLab lab(build());
    lab.open_sft(file_id, c.mode, c.file_size, c.pos);
    // Fills the buffer well past the largest CX in the table, so that bytes written too far can be
    // seen.
    lab.fill(lab.buffer(), 0x3000, 0xEE);
    for (size_t i = 0; i < c.asked.size(); ++i) {
        Expectation& e = lab.server.expect(fn_read);
        if (static_cast<int>(i) == c.fail_at) {
            // An unanswered query is sent again, so silence has to be expected net_sends_per_query
            // times, while a bad reply ends the query at once.
            if (c.bad.kind == Answer::silence)
                e.times(net_sends_per_query);
            else
                e.reply(c.bad.frame);
            // After a failure no further chunk may be asked for, so nothing more is armed.
            break;
        }
        e.answer([&c](const Query& q) {
            std::vector<uint8_t> p = q.payload();
            uint32_t at = le32(p.data() + read_rq_pos);
            uint16_t n = le16(p.data() + read_rq_count);
            std::vector<uint8_t> data;
            // The reply ends at the count asked for plus the extra bytes, at the end of the file
            // or at the largest payload, whichever comes first. With extra = 300, the second query
            // of the 1100-byte row asks for 70 and gets 370.
            for (uint32_t k = at; k < at + n + c.extra && k < c.file_size && data.size() < frame_max_payload; ++k)
                data.push_back(content(k));
            return std::vector<Reply>{Reply::ok(data)};
        });
    }
    CpuRegs out = file_request(lab, sub_read, c.cx);
    check_outcome(out, c.out);
    EXPECT_TRUE(lab.server.problems().empty());
    EXPECT_EQ(lab.server.pending(), 0u);
    std::vector<std::pair<uint32_t, uint16_t>> asked;
    for (const Query& q : lab.server.queries()) {
        std::vector<uint8_t> p = q.payload();
        ASSERT_EQ(p.size(), read_rq_len);
        EXPECT_EQ(le16(p.data() + read_rq_id), file_id);
        uint32_t at = le32(p.data() + read_rq_pos);
        uint16_t count = le16(p.data() + read_rq_count);
        // A repeat has the same position and count as the query before it and is not listed twice.
        if (asked.empty() || asked.back() != std::pair{at, count}) asked.emplace_back(at, count);
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(out.cx, c.cx_after);
    // On failure the position stays where it was, even if the first chunk came through, so the
    // caller can repeat the whole read.
    EXPECT_EQ(pos_of(lab), c.out.cf ? c.pos : c.pos + c.cx_after);
    // The caller's buffer: what was read, and nothing beyond CX.
    uint32_t got = c.out.cf ? 0 : c.cx_after;
    std::vector<uint8_t> buf = lab.bytes(lab.buffer(), 0x3000);
    for (uint32_t k = 0; k < got; ++k) ASSERT_EQ(buf[k], content(c.pos + k)) << "byte " << k;
    // Starts at the requested CX and not at the count read: the part of the buffer between the two
    // belongs to the request and is left unchecked.
    for (uint32_t k = c.cx; k < buf.size(); ++k) ASSERT_EQ(buf[k], 0xEE) << "written beyond CX at " << k;
}

// ---- write ------------------------------------------------------------------

struct WriteCase {
    const char* what;
    uint8_t mode;
    uint32_t size;
    uint32_t pos;
    uint16_t cx;
    // Data bytes only, without the position and id that precede them in each query. A chunk of 0
    // stands for the query that sets the file's length.
    std::vector<uint16_t> chunks; // data bytes of each query
    std::vector<uint16_t> counts; // what the server claims for each (empty: as sent)
    Outcome out;
    // After a failure this depends on the progress made: with the first chunk refused CX keeps the
    // request (3000), with the second unanswered it holds the 1024 bytes already written. Read
    // differs here and leaves CX alone in both cases.
    uint16_t cx_after;
    // The size in the SFT. It grows when the position passes it, and otherwise changes only
    // through an answered write with CX = 0.
    uint32_t size_after;
    int fail_at = -1;
    Answer bad = silence();
};

// The 64 KB row guards a 32-bit comparison: the write ends at 0x10A, above the low word of size
// 0x10000 but below the size itself, so the size must stay. In the short write the server takes
// 500 of 1024 bytes; CX, position and size become 500, and the rest is not sent.
const WriteCase write_cases[] = {
    // clang-format off
    {"read-only access", 0, 10, 0, 10, {}, {}, err(5), 10, 10},
    {"3000 bytes in three chunks", 2, 100, 50, 3000, {1024, 1024, 952}, {}, ok(), 3000, 3050},
    {"inside the file the size stays", 1, 10000, 50, 3000, {1024, 1024, 952}, {}, ok(), 3000, 10000},
    {"a short write ends the call", 1, 0, 0, 3000, {1024}, {500}, ok(), 500, 500},
    {"no reply to the second chunk", 1, 0, 0, 3000, {1024, 1024}, {}, err(2), 1024, 1024, 1, silence()},
    {"refused in the first chunk", 1, 0, 0, 3000, {1024}, {}, err(5), 3000, 0, 0, status_reply(5, le16v(1024))},
    {"a 3-byte reply", 1, 0, 0, 100, {100}, {}, err(0), 100, 0, 0, ok_reply({100, 0, 0})},
    {"a claim above the chunk counts as the chunk", 1, 0, 0, 1500, {1024, 476}, {5000, 476}, ok(), 1500, 1500},
    {"a claim of FFFFh for ten bytes", 1, 0, 7, 10, {10}, {0xFFFF}, ok(), 10, 17},
    {"positions carry into the high word", 2, 0, 0xFC00, 2000, {1024, 976}, {}, ok(), 2000, 0x103D0},
    {"a size above 64 KB stays when passed only in the low word", 1, 0x10000, 0x100, 10, {10}, {}, ok(), 10, 0x10000},
    {"CX = 0 cuts the file at the position", 1, 5000, 100, 0, {0}, {0}, ok(), 0, 100},
    {"CX = 0 extends the file to the position", 2, 5000, 9000, 0, {0}, {0}, ok(), 0, 9000},
    {"CX = 0 unanswered keeps the size", 1, 5000, 100, 0, {0}, {}, err(2), 0, 5000, 0, silence()},
    {"CX = 0 on a read-only file", 0, 5000, 100, 0, {}, {}, err(5), 0, 5000},
    // Every size modulo 4 (the copy moves dwords, then what is left).
    {"one byte", 1, 0, 0, 1, {1}, {}, ok(), 1, 1},
    {"three bytes", 1, 0, 0, 3, {3}, {}, ok(), 3, 3},
    {"a whole chunk and three bytes", 2, 0, 5, 1027, {1024, 3}, {}, ok(), 1027, 1032},
    {"1025 bytes", 2, 0, 0, 1025, {1024, 1}, {}, ok(), 1025, 1025},
    // clang-format on
};

class Write : public BuildRow<WriteCase> {
public:
    using BuildRow::BuildRow;
};

// Scripts a claimed count for each chunk, runs the write, then walks through the queries to check
// that the chunks join without gaps in both file position and caller data.
TABLE_TEST(Table, Write, Outcome, write_cases, CaseWhat())
{
    const WriteCase& c = row();
    SCOPED_TRACE(c.what);
    RedirLab lab(build());
    lab.open_sft(file_id, c.mode, c.size, c.pos);
    std::vector<uint8_t> data(0x3000);
    for (size_t k = 0; k < data.size(); ++k) data[k] = content(static_cast<uint32_t>(k));
    lab.m.mem.write(lab.buffer(), data.data(), data.size());
    for (size_t i = 0; i < c.chunks.size(); ++i) {
        Expectation& e = lab.server.expect(fn_write);
        if (static_cast<int>(i) == c.fail_at) {
            if (c.bad.kind == Answer::silence)
                e.times(net_sends_per_query);
            else
                e.reply(c.bad.frame);
            break;
        }
        // A row without counts has the server confirm what was sent. A count of 5000 for a
        // 1024-byte chunk tests that the claim is limited to the chunk.
        uint16_t claim = i < c.counts.size() ? c.counts[i] : c.chunks[i];
        e.reply(Reply::ok(le16v(claim)));
    }
    CpuRegs out = file_request(lab, sub_write, c.cx);
    check_outcome(out, c.out);
    EXPECT_TRUE(lab.server.problems().empty());
    EXPECT_EQ(lab.server.pending(), 0u);
    // Each chunk: position, id, the caller's bytes from where the last one ended.
    uint32_t at = c.pos;
    size_t from = 0;
    size_t n = 0;
    for (const Query& q : lab.server.queries()) {
        std::vector<uint8_t> p = q.payload();
        ASSERT_GE(p.size(), write_rq_data);
        // A repeat starts where the previous chunk did. With chunks {1024, 1024} and the second
        // unanswered, at is 2048 after its first send, and a further query at 1024 = 2048 - 1024
        // is skipped.
        if (n && le32(p.data() + write_rq_pos) == at - c.chunks[n - 1]) continue; // a repeated send
        // Stops before an unexpected extra query would index past the end of chunks.
        ASSERT_LT(n, c.chunks.size());
        EXPECT_EQ(le32(p.data() + write_rq_pos), at);
        EXPECT_EQ(le16(p.data() + write_rq_id), file_id);
        ASSERT_EQ(p.size(), write_rq_data + c.chunks[n]);
        EXPECT_TRUE(std::equal(p.begin() + write_rq_data, p.end(), data.begin() + static_cast<long>(from)));
        // Advances by the bytes sent, not by the count claimed. The two differ only where a short
        // write ends the call or a claim is cut to the chunk, so no later query contradicts it.
        at += c.chunks[n];
        from += c.chunks[n];
        ++n;
    }
    EXPECT_EQ(n, c.chunks.size());
    EXPECT_EQ(out.cx, c.cx_after);
    // When the first chunk fails, CX still holds the request and says nothing about progress, so 0
    // is used in its place.
    uint16_t done = c.out.cf && c.fail_at == 0 ? 0 : c.cx_after;
    // An error without a failing query is an access refusal, where the position must not move. A
    // failure in the second chunk leaves it after the first, at pos + 1024.
    EXPECT_EQ(pos_of(lab), c.pos + (c.out.cf && c.fail_at < 0 ? 0 : done));
    EXPECT_EQ(size_of(lab), c.size_after);
}

// ---- lock / unlock ---------------------------------------------------------

struct LockCase {
    const char* what;
    // Also the offset from fn_lock to the function sent: 0 locks, 1 unlocks.
    uint8_t bl;
    uint16_t ranges;
    Answer answer;
    Outcome out;
};

// A query holds 4 bytes plus 8 for each range: 128 ranges make 1028, and 129 would make 1036. With
// 2000h ranges the product is 0x10000, which is 0 in 16 bits, so the count must be checked before
// it is multiplied. A refusal keeps its status with or without a payload, but a payload under
// status 0 is error 2.
const LockCase lock_cases[] = {
    // clang-format off
    {"BL = 2", 2, 1, no_query(), err(2)},
    {"BL = FFh", 0xFF, 1, no_query(), err(2)},
    {"no ranges: a 4-byte payload", 0, 0, ok_reply(), ok()},
    {"two ranges", 0, 2, ok_reply(), ok()},
    {"unlock goes as function 0Bh", 1, 1, ok_reply(), ok()},
    {"128 ranges fill 1028 bytes", 0, 128, ok_reply(), ok()},
    {"129 ranges do not fit one query", 0, 129, no_query(), err(2)},
    {"2000h ranges (8 x CX wraps to 0)", 0, 0x2000, no_query(), err(2)},
    {"FFFFh ranges", 0, 0xFFFF, no_query(), err(2)},
    {"no reply", 0, 1, silence(), err(2)},
    {"a reply with a payload", 0, 1, ok_reply({0}), err(2)},
    {"an empty reply refusing the lock", 0, 1, status_reply(0x21), err(0x21)},
    {"a refusal carrying its code as payload", 0, 1, status_reply(0x21, {0x21, 0}), err(0x21)},
    {"an unlock refused with a payload", 1, 1, status_reply(0x21, {0x21, 0}), err(0x21)},
    {"a payload under status 0", 0, 1, status_reply(0, {0x21, 0}), err(2)},
    // clang-format on
};

class Lock : public BuildRow<LockCase> {
public:
    using BuildRow::BuildRow;
};

TABLE_TEST(Table, Lock, Outcome, lock_cases, CaseWhat())
{
    const LockCase& c = row();
    SCOPED_TRACE(c.what);
    RedirLab lab(build());
    lab.open_sft(file_id, 2);
    // At most 200 records are laid out, which keeps them inside the buffer. Rows above that limit
    // expect no query, so the records left out are not missed.
    std::vector<uint8_t> records(8u * std::min<uint16_t>(c.ranges, 200));
    for (size_t k = 0; k < records.size(); ++k) records[k] = static_cast<uint8_t>(k * 3 + 1);
    // The offset keeps the ranges away from the start of the buffer; this request finds them
    // through DS:DX, not through the DTA.
    FarPtr at = far_add(lab.buffer(), 0x100);
    lab.m.mem.write(at, records.data(), records.size());
    const uint8_t func = static_cast<uint8_t>(fn_lock + c.bl);
    arm(lab, func, c.answer);
    CpuRegs r = lab.caller();
    // BH holds a value that must be ignored, since the function is chosen by BL alone.
    r.bx = static_cast<uint16_t>(0x5500 | c.bl);
    r.cx = c.ranges;
    r.ds = at.seg;
    r.dx = at.off;
    CpuRegs out = lab.request(sub_lock, lab.sft(), r);
    check_outcome(out, c.out);
    check_sent(lab, func, c.answer, cat({le16v(c.ranges), le16v(file_id), records}));
}

// OpenDOS 7.01 hands every lock over as CX = 2: the program's range, then a
// record holding the function (BL) and length 0. A second record of length 0
// is left out; a pair whose second range has a length goes as given. Would
// catch the kernel's record reaching the server, or a program's own second
// range being dropped.
BUILD_TEST(Lock, OpenDosFunctionRecordIsNotSent)
{
    struct Case {
        const char* what;
        uint8_t bl;
        // The length decides, not the start: {1, 0} is left out although its start is 1. The
        // length 0x10000 has a low word of 0, so testing only that word would drop a real range.
        uint32_t second_start, second_len;
        // Applies to the count field and to the records: when the second one is left out, the
        // count sent must drop to 1 as well.
        uint16_t ranges_sent;
    } cases[] = {
        // clang-format off
        {"lock: the record {0, 0}", 0, 0, 0, 1},
        {"unlock: the record {1, 0}", 1, 1, 0, 1},
        {"a second range with a length", 0, 0, 5, 2},
        {"unlock: a second range with a length", 1, 1, 0x10000, 2},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RedirLab lab(build());
        lab.open_sft(file_id, 2);
        const std::vector<uint8_t> program = cat({le32v(0x12345), le32v(0x6789A)});
        const std::vector<uint8_t> both = cat({program, le32v(c.second_start), le32v(c.second_len)});
        FarPtr at = far_add(lab.buffer(), 0x100);
        lab.m.mem.write(at, both.data(), both.size());
        const uint8_t func = static_cast<uint8_t>(fn_lock + c.bl);
        arm(lab, func, ok_reply());
        CpuRegs r = lab.caller();
        r.bx = static_cast<uint16_t>(0x5C00 | c.bl);
        r.cx = 2;
        r.ds = at.seg;
        r.dx = at.off;
        check_outcome(lab.request(sub_lock, lab.sft(), r), ok());
        check_sent(lab, func, ok_reply(),
                   cat({le16v(c.ranges_sent), le16v(file_id), c.ranges_sent == 1 ? program : both}));
    }
}

// ---- seek from end, old-style unlock ---------------------------------------

struct SeekCase {
    const char* what;
    Answer answer;
    Outcome out;
    // Failures leave DX as the caller passed it. On success the new position comes back in DX:AX,
    // so 0x00012340 gives DX = 1 and AX = 0x2340.
    uint16_t dx_after;
};

const SeekCase seek_cases[] = {
    // clang-format off
    {"no reply", silence(), err(2), 0xFFF6},
    {"refused", status_reply(6, le32v(1)), err(6), 0xFFF6},
    {"a 3-byte reply", ok_reply({1, 2, 3}), err(0), 0xFFF6},
    {"done", ok_reply(le32v(0x00012340)), ok(0x2340), 0x0001},
    // clang-format on
};

class SeekEnd : public BuildRow<SeekCase> {
public:
    using BuildRow::BuildRow;
};

TABLE_TEST(Table, SeekEnd, Outcome, seek_cases, CaseWhat())
{
    const SeekCase& c = row();
    SCOPED_TRACE(c.what);
    RedirLab lab(build());
    // Size 0x12345 less 10 would be 0x1233B, while the good reply says 0x12340, so the result can
    // be seen to come from the server and not from the SFT.
    lab.open_sft(file_id, 0, 0x12345, 77);
    arm(lab, fn_seek_end, c.answer);
    CpuRegs r = lab.caller();
    r.cx = 0xFFFF; // -10 in CX:DX
    r.dx = 0xFFF6;
    CpuRegs out = lab.request(sub_seek_end, lab.sft(), r);
    check_outcome(out, c.out);
    // The low word from DX goes first, then CX, which together form the little-endian offset
    // FFFFFFF6h, followed by the file id.
    check_sent(lab, fn_seek_end, c.answer, cat({le16v(0xFFF6), le16v(0xFFFF), le16v(file_id)}));
    EXPECT_EQ(out.dx, c.dx_after);
    EXPECT_EQ(pos_of(lab), 77u) << "DOS sets the position, not the handler";
}

// The refusal must not depend on BX. One lab serves the three passes, so the single count at the
// end shows that none of them sent anything.
BUILD_TEST(OldUnlock, AlwaysRefused)
{
    RedirLab lab(build());
    for (uint16_t bx : {0, 1, 0xFFFF}) {
        lab.open_sft(file_id, 2);
        CpuRegs out = file_request(lab, sub_unlock_old, 1, bx);
        check_outcome(out, err(2));
    }
    EXPECT_EQ(lab.sent(), 0u);
}

} // namespace
