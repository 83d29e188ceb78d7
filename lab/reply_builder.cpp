// Building reply frames; see reply_builder.h.
#include "lab/reply_builder.h"

#include <algorithm>

// Turns a Reply's settings into frame bytes for one query. The factories fill in a starting Reply,
// and build takes each header field from its override or else from the query, the server address
// or the payload. Length is settled before the checksum, and size changes come last.
Reply Reply::status(uint16_t st, std::vector<uint8_t> payload)
{
    Reply r;
    r.status_ = st;
    r.payload_ = std::move(payload);
    return r;
}

Reply Reply::raw(Frame f)
{
    Reply r;
    r.raw_ = std::move(f);
    return r;
}

Frame Reply::build(const Query& q, const MacAddr& server) const
{
    // A raw frame bypasses every other field setting.
    if (raw_) return *raw_;
    Frame f(frame_header_len + payload_.size(), 0);
    MacAddr dst = dst_.value_or(q.src());
    MacAddr src = src_.value_or(server);
    std::copy(dst.begin(), dst.end(), f.begin() + frm_dst);
    std::copy(src.begin(), src.end(), f.begin() + frm_src);
    auto t = type_.value_or(std::array<uint8_t, 2>{frame_type_hi, frame_type_lo});
    f[frm_type] = t[0];
    f[frm_type + 1] = t[1];
    uint8_t ver = ver_.value_or(q.ver());
    f[frm_ver] = ver;
    // Wraps in 8 bits: sequence 0 with offset -1 gives 255.
    f[frm_seq] = seq_.value_or(static_cast<uint8_t>(q.seq() + seq_offset_));
    put_le16(&f[frm_status], status_);
    std::copy(payload_.begin(), payload_.end(), f.begin() + frm_payload);
    uint16_t true_len = static_cast<uint16_t>(f.size());
    put_le16(&f[frm_len], len_.value_or(true_len));
    // The checksum covers what the stated length covers, as far as the
    // frame reaches.
    uint16_t covered = std::min<uint16_t>(len_.value_or(true_len), true_len);
    uint16_t sum = covered > frame_csum_start
        ? frame_sum(f.data() + frame_csum_start, static_cast<uint16_t>(covered - frame_csum_start))
        : 0;
    // A forced checksum is written even if the query asked for none; bad_checksum alone is not.
    if (q.checksums_on() || csum_) put_le16(&f[frm_csum], csum_.value_or(static_cast<uint16_t>(sum + csum_delta_)));
    f.insert(f.end(), trailing_, fill_);
    // Runs after the padding, so it can cut that too, and never lengthens the frame.
    if (truncate_) f.resize(std::min(*truncate_, f.size()));
    return f;
}
