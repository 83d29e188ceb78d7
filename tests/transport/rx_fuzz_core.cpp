// The receive-path fuzz run; see rx_fuzz_core.h.
#include "rx_fuzz_core.h"

#include "exchange_bed.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "lab/lab_pc.h"
#include "platform/host/host_program.h"
#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"
#include "wire/bytes.h"
#include "transport/exchange.h"
#include "transport/far_helpers.h"
#include "transport/frame_sum.h"
#include "wire/frame.h"
#include "transport/rx_state.h"

namespace {

constexpr size_t max_fuzz_frames = 24;
constexpr uint16_t max_fuzz_len = 1600;
constexpr uint8_t flag_checksums = 1, flag_discovery = 2;
enum Mode : uint8_t { raw, header, header_and_sum };

struct Input {
    uint8_t flags = 0;
    std::vector<std::pair<Mode, Frame>> frames;
};

Input parse(const uint8_t* d, size_t n)
{
    Input in;
    size_t i = 0;
    if (i < n) in.flags = d[i++];
    while (i + 3 <= n && in.frames.size() < max_fuzz_frames) {
        uint16_t len = static_cast<uint16_t>((d[i] | (d[i + 1] << 8)) % max_fuzz_len);
        Mode mode = static_cast<Mode>(d[i + 2] % 3);
        i += 3;
        Frame f(len, 0);
        size_t take = std::min<size_t>(len, n - i);
        if (take) std::memcpy(f.data(), d + i, take); // an empty frame has no data()
        i += take;
        in.frames.emplace_back(mode, std::move(f));
    }
    return in;
}

// Gives a frame the header a reply to the current query would carry, with
// the fuzz bytes deciding the stated length (and the rest).
void dress(Frame& f, Mode mode, const ResidentBlock& b)
{
    if (mode == raw || f.size() < frame_header_len) return;
    const uint8_t wrong = f[frm_seq] & 7; // the fuzz bytes leave one field wrong in some frames
    std::copy(b.tx_frame + frm_src, b.tx_frame + frm_src + frame_mac_len, f.begin() + frm_dst);
    std::copy(b.tx_frame + frm_dst, b.tx_frame + frm_dst + frame_mac_len, f.begin() + frm_src);
    f[frm_type] = frame_type_hi;
    f[frm_type + 1] = frame_type_lo;
    f[frm_seq] = b.query_seq;
    if (wrong == 1) f[frm_seq] = static_cast<uint8_t>(b.query_seq ^ 0x80); // another query's reply
    if (wrong == 2) f[frm_type + 1] ^= 1;                                  // another EtherType
    if (wrong == 3) f[frm_dst] ^= 2;                                       // for another station
    if (wrong == 4) f[frm_src + frame_mac_len - 1] ^= 1;                   // not from the server
    uint16_t stated = le16(&f[frm_len]);
    if (mode == header_and_sum) {
        stated = static_cast<uint16_t>(frame_header_len + stated % (f.size() - frame_header_len + 1));
        put_le16(&f[frm_len], stated);
        put_le16(&f[frm_csum], frame_sum(&f[frame_csum_start], static_cast<uint16_t>(stated - frame_csum_start)));
    }
}

// The receive tests, as a reply must pass them.
bool acceptable(const Frame& f, const ResidentBlock& b, bool discovery, bool checksums, const MacAddr& server)
{
    if (f.size() < frame_header_len || f.size() > frame_max_len) return false;
    for (uint16_t i = 0; i < frame_mac_len; ++i) {
        if (f[frm_dst + i] != b.tx_frame[frm_src + i]) return false;
        if (!discovery && f[frm_src + i] != server[i]) return false;
    }
    if (f[frm_type] != frame_type_hi || f[frm_type + 1] != frame_type_lo || f[frm_seq] != b.query_seq) return false;
    uint16_t len = le16(&f[frm_len]);
    if (len < frame_header_len || len > f.size()) return false;
    return !checksums ||
        frame_sum(&f[frame_csum_start], static_cast<uint16_t>(len - frame_csum_start)) == le16(&f[frm_csum]);
}

struct Range {
    uint32_t from, to;
};

// First differing byte outside the allowed ranges, or -1.
long changed_outside(const std::vector<uint8_t>& before, const uint8_t* after, const std::vector<Range>& allowed)
{
    for (uint32_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        bool ok = std::any_of(allowed.begin(), allowed.end(), [i](const Range& r) { return i >= r.from && i < r.to; });
        if (!ok) return static_cast<long>(i);
    }
    return -1;
}

} // namespace

RxFuzzResult rx_fuzz_run(const uint8_t* data, size_t size, Build build)
{
    Input in = parse(data, size);
    bool checksums = in.flags & flag_checksums;
    bool discovery = in.flags & flag_discovery;

    LabPcOptions o;
    o.polls_per_tick = 0; // time stands still: every frame is examined
    LabPc pc(o);
    std::unique_ptr<ExchangeBed> bed;
    try {
        bed = std::make_unique<ExchangeBed>(pc, build, checksums);
    } catch (const LabFault& e) {
        return {false, e.what()};
    }
    ResidentBlock& b = bed->b();

    // The frames arrive one per poll once the query is out, then the valid
    // reply, again on every poll that finds rx_frame free, until one is
    // taken. A frame that arrives while another waits in rx_frame is refused
    // by the upcall; the first frame that is taken in and passes every test
    // must be the one accepted.
    std::vector<Frame> arriving;
    const std::vector<uint8_t> good_payload{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    Frame good;
    size_t next = 0;
    int first_acceptable = -1; // index into arriving; arriving.size() = the good reply
    pc.server.set_fallback([&](const Query& q) {
        if (arriving.empty()) {
            for (auto& [mode, f] : in.frames) {
                dress(f, mode, b);
                arriving.push_back(f);
            }
            good = Reply::ok(good_payload).build(q, pc.server.mac());
        }
        return std::vector<Reply>{};
    });
    pc.on_poll = [&](LabPc& p) {
        if (good.empty() || first_acceptable >= 0) return;
        bool held = b.rx_state > 0;
        if (next < arriving.size()) {
            const Frame& f = arriving[next++];
            p.pd.deliver(f);
            if (!held && acceptable(f, b, discovery, checksums, p.server.mac()))
                first_acceptable = static_cast<int>(next - 1);
        } else if (!held) {
            p.pd.deliver(good);
            first_acceptable = static_cast<int>(arriving.size());
        }
    };

    std::vector<uint8_t> before(pc.machine.mem.data(), pc.machine.mem.data() + Memory::size);
    uint32_t block = static_cast<uint32_t>(bed->block_seg()) * 16;
    auto in_block = [block](size_t off, size_t n) {
        return Range{static_cast<uint32_t>(block + off), static_cast<uint32_t>(block + off + n)};
    };
    const size_t tx = offsetof(ResidentBlock, tx_frame);
    std::vector<Range> allowed{
        in_block(offsetof(ResidentBlock, rx_frame), frame_max_len),
        in_block(offsetof(ResidentBlock, rx_state), 2),
        in_block(offsetof(ResidentBlock, query_seq), 1),
        in_block(tx + frm_len, frm_payload - frm_len),                          // the header net_transact completes
        in_block(resident_vars_size, resident_block_size - resident_vars_size), // the stack in use
        Range{bios_tick_low, bios_tick_low + 1},
        Range{static_cast<uint32_t>(Machine::rom_seg) * 16, Memory::size}, // the driver's own stack
        Range{bed->thunk_bytes().first, bed->thunk_bytes().second},        // the CPU call's thunk
    };
    if (discovery) allowed.push_back(in_block(tx + frm_dst, frame_mac_len));

    ReplyRef ref{nullptr, 0};
    uint16_t got = bed->transact(fn_diskinfo, 0, discovery, ref);
    if (!bed->convention_fault().empty())
        return {false, "net_transact broke the calling convention:" + bed->convention_fault()};

    RxFuzzResult res;
    long at = changed_outside(before, pc.machine.mem.data(), allowed);
    if (at >= 0) {
        res.ok = false;
        res.why = "a frame changed lab memory at linear " + std::to_string(at);
        return res;
    }
    bool fuzz_frame = first_acceptable >= 0 && static_cast<size_t>(first_acceptable) < arriving.size();
    const Frame& f = fuzz_frame ? arriving[static_cast<size_t>(first_acceptable)] : good;
    uint16_t expect = static_cast<uint16_t>(le16(&f[frm_len]) - frame_header_len);
    if (got != expect || !std::equal(f.begin() + frm_payload, f.begin() + frm_payload + expect, ref.payload)) {
        res.ok = false;
        res.why = std::string(fuzz_frame ? "the first acceptable fuzz frame" : "the valid reply") +
            " was not the one accepted (result " + std::to_string(got) + ")";
    }
    return res;
}
