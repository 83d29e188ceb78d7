// Query acceptance and reply framing.
#include "server/frame_io.h"

#include <string.h>

#include "transport/frame_sum.h"
#include "wire/bytes.h"
#include "wire/frame.h"

namespace corvane {

// Turns a received frame into a Query, or into the Drop reason of the first check that fails, and
// frames a Reply for that Query. The Query keeps pointers into the received buffer, so the buffer
// must outlive it and stay unchanged. The reply takes its destination, sequence number and use of
// a checksum from the Query.
const char* drop_name(Drop d)
{
    switch (d) {
    case Drop::none: return "none";
    case Drop::too_short: return "too-short";
    case Drop::wrong_type: return "wrong-type";
    case Drop::not_for_us: return "not-for-us";
    case Drop::group_source: return "group-source";
    case Drop::bad_length: return "bad-length";
    case Drop::bad_version: return "bad-version";
    case Drop::bad_checksum: return "bad-checksum";
    case Drop::count_: break;
    }
    return "?";
}

// Fields of `q` are filled as the checks pass, so after any result but Drop::none it is only
// partly set.
Drop parse_query(const uint8_t* f, size_t len, const MacAddr& own, Query& q)
{
    if (len < frame_header_len) return Drop::too_short;
    if (f[frm_type] != frame_type_hi || f[frm_type + 1] != frame_type_lo) return Drop::wrong_type;
    MacAddr dst = mac_at(f + frm_dst);
    q.src = mac_at(f + frm_src);
    q.func = f[frm_func];
    q.broadcast = dst == mac_broadcast;
    // The only broadcast we answer is the discovery probe.
    if (dst != own && !(q.broadcast && q.func == fn_diskinfo)) return Drop::not_for_us;
    if (mac_is_group(q.src)) return Drop::group_source;
    // The frame's own length field rules from here on: bytes received beyond it are ignored, and
    // the lower bound keeps the subtractions below from wrapping.
    uint16_t flen = le16(f + frm_len);
    if (flen < frame_header_len || flen > len || flen > frame_max_len) return Drop::bad_length;
    uint8_t ver = f[frm_ver];
    // The checksum flag shares this byte with the version, so it is masked out before comparing.
    if ((ver & ~frame_ver_csum_bit) != frame_version) return Drop::bad_version;
    q.checksum = (ver & frame_ver_csum_bit) != 0;
    if (q.checksum &&
        frame_sum(f + frame_csum_start, static_cast<uint16_t>(flen - frame_csum_start)) != le16(f + frm_csum))
        return Drop::bad_checksum;
    q.seq = f[frm_seq];
    q.drive = f[frm_drive];
    q.code_page = le16(f + frm_codepage);
    q.frame = f;
    q.frame_len = flen;
    q.payload = f + frm_payload;
    q.payload_len = static_cast<uint16_t>(flen - frame_header_len);
    return Drop::none;
}

void build_reply(const Query& q, const MacAddr& own, const Reply& r, std::vector<uint8_t>& out)
{
    // A payload over the limit is cut to frame_max_payload, and the length field then gives the
    // cut size.
    size_t plen = r.payload.size() > frame_max_payload ? frame_max_payload : r.payload.size();
    uint16_t total = static_cast<uint16_t>(frame_header_len + plen);
    // Only the header needs clearing (its reserved bytes stay zero); the
    // payload is copied over whatever the buffer held.
    out.resize(total);
    memset(out.data(), 0, frame_header_len);
    memcpy(out.data() + frm_dst, q.src.data(), frame_mac_len);
    memcpy(out.data() + frm_src, own.data(), frame_mac_len);
    out[frm_type] = frame_type_hi;
    out[frm_type + 1] = frame_type_lo;
    put_le16(out.data() + frm_len, total);
    out[frm_ver] = q.checksum ? static_cast<uint8_t>(frame_version | frame_ver_csum_bit) : frame_version;
    out[frm_seq] = q.seq;
    put_le16(out.data() + frm_status, r.status);
    if (plen) memcpy(out.data() + frm_payload, r.payload.data(), plen);
    // Summed last, since the sum covers header fields and payload that must already be in place.
    if (q.checksum)
        put_le16(out.data() + frm_csum,
                 frame_sum(out.data() + frame_csum_start, static_cast<uint16_t>(total - frame_csum_start)));
}

} // namespace corvane
