// Frame generation and reply checks for the random-frame test and the fuzzer.
#include "frame_soak.h"

#include <string.h>

#include "wire/bytes.h"
#include "wire/frame.h"

namespace test {

namespace {

// Produces query frames from a random generator or from fuzz bytes, and checks what the server
// answers. Both generators choose a function and a payload and let header() build a consistent
// frame around them; random_frame() may then damage it, and fuzz_frame() can bypass the header
// altogether. soak_one() passes a frame to the server and compares the reply with the query that
// caused it.
const MacAddr soak_client = {0x02, 0x5A, 0x5A, 0x00, 0x00, 0x01};
// One-byte elements, so sizeof funcs is also the number of entries that the generators index by.
const uint8_t funcs[] = {fn_rmdir,  fn_mkdir,     fn_chdir,    fn_close,    fn_read,    fn_write,  fn_lock,
                         fn_unlock, fn_diskinfo,  fn_setattr,  fn_getattr,  fn_rename,  fn_delete, fn_open,
                         fn_create, fn_findfirst, fn_findnext, fn_seek_end, fn_extopen, 0x00,      0xFF};
const char* const pieces[] = {"\\",   "A.TXT", "SUB",           "..", "*.*", "?", "CON", "X", ".",
                              "\\\\", "/",     "LONGNAME.TXTX", "B",  ":",   "D"};

// Rotates the 16-bit sum right by one bit before adding each byte, so byte order matters. For
// bytes 01 02 the sum goes 0x0001, rotates to 0x8000 and ends as 0x8002.
uint16_t sum(const uint8_t* p, size_t n)
{
    uint16_t a = 0;
    for (size_t i = 0; i < n; ++i) {
        a = static_cast<uint16_t>((a >> 1) | (a << 15));
        a = static_cast<uint16_t>(a + p[i]);
    }
    return a;
}

// Cuts the payload at frame_max_payload and leaves unset header bytes zero. The checksum is
// computed last because it covers everything from frame_csum_start to the end, so those bytes must
// already be final.
std::vector<uint8_t> header(const MacAddr& server, uint8_t func, const std::vector<uint8_t>& payload, bool checksum,
                            uint8_t seq)
{
    size_t plen = payload.size() > frame_max_payload ? frame_max_payload : payload.size();
    std::vector<uint8_t> f(frame_header_len + plen, 0);
    memcpy(f.data() + frm_dst, server.data(), frame_mac_len);
    memcpy(f.data() + frm_src, soak_client.data(), frame_mac_len);
    f[frm_type] = frame_type_hi;
    f[frm_type + 1] = frame_type_lo;
    for (size_t i = 0; i < plen; ++i) f[frame_header_len + i] = payload[i];
    put_le16(f.data() + frm_len, static_cast<uint16_t>(f.size()));
    f[frm_ver] = checksum ? frame_version | frame_ver_csum_bit : frame_version;
    f[frm_seq] = seq;
    f[frm_drive] = 2;
    f[frm_func] = func;
    if (checksum) put_le16(f.data() + frm_csum, sum(f.data() + frame_csum_start, f.size() - frame_csum_start));
    return f;
}

} // namespace

// Silence passes, since the server may refuse a frame; only a reply can fail. The size check comes
// first because the later ones read header fields at fixed offsets. Each failing return uses the
// comma operator to set `why` and then yield false.
bool soak_one(corvane::Server& s, const uint8_t* frame, size_t len, corvane::Clock::time_point now, std::string& why)
{
    std::vector<uint8_t> r;
    if (!s.handle(frame, len, now, r)) return true;
    if (r.size() < frame_header_len || r.size() > frame_max_len) return why = "reply size", false;
    if (le16(r.data() + frm_len) != r.size()) return why = "reply length field", false;
    if (memcmp(r.data() + frm_dst, frame + frm_src, frame_mac_len) != 0) return why = "reply destination", false;
    if (memcmp(r.data() + frm_src, s.mac().data(), frame_mac_len) != 0) return why = "reply source", false;
    if (r[frm_seq] != frame[frm_seq]) return why = "reply sequence", false;
    // The reply's checksum is verified only if the query carried one.
    if ((frame[frm_ver] & frame_ver_csum_bit) &&
        le16(r.data() + frm_csum) != sum(r.data() + frame_csum_start, r.size() - frame_csum_start))
        return why = "reply checksum", false;
    return true;
}

std::vector<uint8_t> random_frame(std::mt19937& rng, const MacAddr& server)
{
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    std::vector<uint8_t> payload;
    // Kinds 0 to 5 give structured payloads, 6 to 8 give up to 63 random bytes, and 9 gives up to
    // 1099, which header() cuts if that exceeds the payload limit.
    size_t kind = pick(10);
    if (kind < 6) {
        // Function words first (ids, positions, modes), then a path-like tail.
        size_t words = pick(5);
        for (size_t i = 0; i < words; ++i) {
            // One word in three spans all 16 bits; the others stay within 0 to 7, so small values
            // turn up often.
            uint16_t w = pick(3) == 0 ? static_cast<uint16_t>(rng()) : static_cast<uint16_t>(pick(8));
            payload.push_back(static_cast<uint8_t>(w));
            payload.push_back(static_cast<uint8_t>(w >> 8));
        }
        size_t parts = pick(5);
        for (size_t i = 0; i < parts; ++i) {
            std::string p = pieces[pick(sizeof pieces / sizeof *pieces)];
            payload.insert(payload.end(), p.begin(), p.end());
        }
    } else {
        size_t n = pick(kind == 9 ? 1100 : 64);
        for (size_t i = 0; i < n; ++i) payload.push_back(static_cast<uint8_t>(rng()));
    }
    uint8_t func = funcs[pick(sizeof funcs)];
    std::vector<uint8_t> f = header(server, func, payload, pick(2) == 0, static_cast<uint8_t>(rng()));
    // Damage is done after header() has filled in length and checksum, and neither is recomputed.
    // Values 0 to 3 select a bit flip, a truncation (possibly to nothing), a random length field
    // or a broadcast destination; 4 to 7 leave the frame intact, which is half of the draws.
    size_t corrupt = pick(8);
    if (corrupt == 0) f[pick(f.size())] ^= static_cast<uint8_t>(1 << pick(8));
    if (corrupt == 1) f.resize(pick(f.size() + 1));
    if (corrupt == 2) put_le16(f.data() + frm_len, static_cast<uint16_t>(rng()));
    if (corrupt == 3 && f.size() >= 6) memset(f.data(), 0xFF, 6);
    return f;
}

std::vector<uint8_t> fuzz_frame(const uint8_t* data, size_t len, const MacAddr& server)
{
    if (len == 0) return {};
    // Bit 7 of the first byte selects raw bytes, and bit 6 turns the checksum on. For example 0x41
    // is 65, and 65 % 21 is 2, so it selects fn_chdir with a checksum. The sequence number is the
    // low byte of the input length.
    if (data[0] & 0x80) return std::vector<uint8_t>(data + 1, data + len);
    uint8_t func = funcs[data[0] % sizeof funcs];
    std::vector<uint8_t> payload(data + 1, data + len);
    return header(server, func, payload, (data[0] & 0x40) != 0, static_cast<uint8_t>(len));
}

} // namespace test
