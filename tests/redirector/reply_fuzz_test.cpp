// Replies of every wrong size and status, seeded and repeatable, to every
// handler that reads a reply. Whatever the server sends, a handler may
// change only its own DOS structure (the SFT, the search block, the found
// entry, the FCB name), the caller's buffer up to CX bytes, the resident
// block and the caller's stack; CX, sft_pos and sft_size never claim more
// than was asked. The whole of lab memory is compared before and after each
// request.
#include <gtest/gtest.h>
#include "tests/builds.h"

#include <cstring>
#include <random>

#include "handler_case.h"
#include "redirector/subfn.h"
#include "wire/payloads.h"

namespace {

// Each row adds its subfunction number to this, so a failing row repeats alone with the same
// draws, and both builds start from the same state.
constexpr uint32_t seed = 0x5EED3;
constexpr int rounds_per_sub = 80;

struct Range {
    uint32_t from, to; // linear, to exclusive
};

// Different segment:offset pairs can name the same byte, so ranges are compared as linear
// addresses.
uint32_t lin(FarPtr p) { return Memory::linear(p); }

const uint8_t fuzzed_subfunctions[] = {sub_rmdir, sub_mkdir,    sub_chdir,     sub_close,    sub_read,     sub_write,
                                       sub_lock,  sub_diskinfo, sub_setattr,   sub_getattr,  sub_rename,   sub_delete,
                                       sub_open,  sub_create,   sub_findfirst, sub_findnext, sub_seek_end, sub_extopen};
class ReplyFuzz : public BuildRow<uint8_t> {
public:
    using BuildRow::BuildRow;
};

// One call in twelve stays silent. Otherwise length and status are drawn separately, so a good
// status often comes with a length that does not fit it, and the other way round.
std::vector<Reply> random_reply(std::mt19937& rng)
{
    // The lengths crowd around limits: 23, 24 and 25, for example, straddle the 24 bytes of a find
    // reply. A quarter of the replies take any length from 0 to 1030 instead.
    static const uint16_t sizes[] = {0,  1,  2,  3,  4,  5,  6,   7,    8,    9,    10,   15,
                                     16, 17, 23, 24, 25, 26, 100, 1023, 1024, 1025, 1029, 1030};
    // Zero stands here three times so that about a quarter of the replies report success and get
    // their payload examined.
    static const uint16_t statuses[] = {0, 0, 0, 1, 2, 3, 5, 18, 0x21, 0xFFFF};
    if (rng() % 12 == 0) return {}; // silence
    uint16_t n = rng() % 4 ? sizes[rng() % std::size(sizes)] : static_cast<uint16_t>(rng() % 1031);
    std::vector<uint8_t> p(n);
    // A third of the bytes are forced to FFh, which makes very large counts and sizes frequent in
    // the reply's fields.
    for (auto& b : p) b = static_cast<uint8_t>(rng() % 3 ? rng() : 0xFF);
    uint16_t st = rng() % 5 ? statuses[rng() % std::size(statuses)] : static_cast<uint16_t>(rng());
    return {Reply::status(st, std::move(p))};
}

// gtest accepts only letters, digits and underscores in a parameter name, hence the plain hex
// form; five characters and the NUL fit the buffer.
std::string sub_name(uint8_t sub, size_t)
{
    char name[8];
    snprintf(name, sizeof name, "sub%02X", sub);
    return name;
}

TABLE_TEST(Subfunctions, ReplyFuzz, NothingOutsideItsStructures, fuzzed_subfunctions, sub_name)
{
    const uint8_t sub = row();
    std::mt19937 rng(seed + sub);
    for (int round = 0; round < rounds_per_sub; ++round) {
        SCOPED_TRACE(round);
        // A new lab for each round keeps damage from one round out of the next; only the
        // generator's state carries over.
        RedirLab lab(build());
        // The generator is captured by reference, so a handler that sends several queries in one
        // request gets a newly drawn reply for each.
        lab.server.set_fallback([&rng](const Query&) { return random_reply(rng); });
        // Names and structures for every kind of request.
        lab.set_name(sda_fn1, rng() % 2 ? "F:\\DIR\\FILE.TXT" : "F:\\*.*");
        lab.set_name(sda_fn2, "F:\\NEW.TXT");
        lab.m.mem.wfar(lab.sda_at(sda_cur_cds), lab.cds(RedirLab::local_f));
        // The position may lie beyond the size, for example 5500 in a file of 1000 bytes, so
        // requests past the end of the file occur too.
        const uint32_t size0 = rng() % 5000, pos0 = rng() % 6000;
        FarPtr sft = lab.open_sft(0x1234, static_cast<uint8_t>(rng() % 3), size0, pos0);
        FarPtr dta = far_add(lab.buffer(), 0x100);
        lab.m.mem.wfar(lab.sda_at(sda_dta), dta);
        FarPtr ranges = far_add(lab.buffer(), 0x8000);
        // Counts reach 3999, more than the longest reply of 1030 bytes can fill, while a third
        // stay below 130. The buffer at offset 100h therefore ends well before the lock ranges at
        // 8000h.
        const uint16_t cx = static_cast<uint16_t>(rng() % 3 ? rng() % 4000 : rng() % 130);

        CpuRegs in = lab.caller();
        in.ax = static_cast<uint16_t>(0x1100 | sub);
        in.cx = cx;
        in.bx = static_cast<uint16_t>(rng() % 3);
        in.dx = static_cast<uint16_t>(rng());
        FarPtr es_di = sft;
        // ES:DI depends on the request: the drive's CDS here, the search block for find next, and
        // the SFT for the rest.
        if (sub == sub_diskinfo || sub == sub_findfirst) es_di = lab.cds(RedirLab::local_f);
        if (sub == sub_findnext) {
            es_di = dta;
            // The drive byte of a search already under way: 80h with drive number 5 for F:.
            lab.m.mem.w8(lab.sda_at(sda_sdb), 0x85);
        }
        // Lock gets a real pointer in DS:DX; the other requests keep the random DX.
        if (sub == sub_lock) {
            in.ds = ranges.seg;
            in.dx = ranges.off;
        }
        in.es = es_di.seg;
        in.di = es_di.off;

        // What may change.
        std::vector<Range> allowed = {
            // clang-format off
            {lin(FarPtr{0, lab.block}), lin(FarPtr{0, lab.block}) + resident_block_size},
            {lin(FarPtr{0, lab.caller_ss}), lin(FarPtr{RedirLab::caller_sp, lab.caller_ss})},
            {bios_tick_low, bios_tick_low + 1},
            // clang-format on
            // The lab's ROM: the packet driver's own stack for its receive calls.
            {static_cast<uint32_t>(Machine::rom_seg) << 4, Memory::size},
            {lin(lab.sda_at(sda_fcb_name)), lin(lab.sda_at(sda_fcb_name)) + fcb_name_len},
        };
        // Searches may write the search block and the found entry. The requests named in the
        // second condition work without an open file, so for them a changed SFT is an error.
        if (sub == sub_findfirst || sub == sub_findnext) {
            allowed.push_back({lin(dta), lin(dta) + sdb_size});
            allowed.push_back({lin(lab.sda_at(sda_found_entry)), lin(lab.sda_at(sda_found_entry)) + dirent_entry_size});
        } else if (sub != sub_diskinfo && sub != sub_getattr && sub != sub_setattr && sub != sub_rmdir &&
                   sub != sub_mkdir && sub != sub_chdir && sub != sub_rename && sub != sub_delete) {
            allowed.push_back({lin(sft), lin(sft) + sft_entry_size});
        }
        // With CX = 0 this range is empty, and a single byte stored in the buffer fails the test.
        if (sub == sub_read) allowed.push_back({lin(dta), lin(dta) + cx});

        // Taken after all the setup, so that only what the request itself writes shows up as a
        // difference.
        std::vector<uint8_t> before(lab.m.mem.data(), lab.m.mem.data() + Memory::size);
        // The random word lies just above the interrupt frame, where a handler can read it as an
        // argument; int2f pops it again, so SP must come back as it was.
        CpuRegs out = lab.int2f(in, static_cast<uint16_t>(rng()));
        const uint8_t* after = lab.m.mem.data();
        for (uint32_t a = 0; a < Memory::size; ++a) {
            if (before[a] == after[a]) continue;
            bool ok = false;
            for (const Range& r : allowed) ok = ok || (a >= r.from && a < r.to);
            // ASSERT ends the test at the first stray byte instead of reporting every byte of a
            // large overrun.
            ASSERT_TRUE(ok) << "byte at linear " << std::hex << a << " changed";
        }
        EXPECT_TRUE(lab.chained.empty());
        EXPECT_EQ(out.sp, in.sp);
        const uint32_t pos = lab.m.mem.r32(far_add(sft, sft_pos));
        const uint32_t size = lab.m.mem.r32(far_add(sft, sft_size));
        if (sub == sub_read) {
            EXPECT_LE(out.cx, cx);
            // The subtraction is unsigned, so a position that moved backwards fails as well: from
            // 100 to 90 gives FFFFFFF6h, far above any CX.
            EXPECT_LE(pos - pos0, cx);
            // Only a successful read must advance the position by exactly the count it returns.
            if (!out.cf()) { EXPECT_EQ(pos - pos0, out.cx); }
        }
        if (sub == sub_write) {
            EXPECT_LE(out.cx, cx);
            EXPECT_LE(pos - pos0, cx) << "sft_pos past what was sent";
            // A write inside the file must not raise its size, and one beyond the end may raise it
            // to pos0 + cx at most: size 100, position 90 and 20 bytes allow 110.
            EXPECT_LE(size, std::max(size0, pos0 + cx)) << "sft_size past what was sent";
        }
        for (const Query& q : lab.server.queries()) EXPECT_LE(q.len(), frame_max_len);
    }
}

} // namespace
