// A query frame as a server sees it: the header fields by name and the
// payload as the stated length gives it. Used by the scripted responder and
// by the tests that check what the DOS program sent. Unlike corvane's
// parse_query it refuses nothing: the tests look at what a faulty program
// would send as well, so every field reads whatever the frame holds.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "lab/link.h"
#include "wire/bytes.h"
#include "transport/frame_sum.h"
#include "wire/frame.h"

struct Query {
    Frame frame;

    bool long_enough() const { return frame.size() >= frame_header_len; }
    uint8_t byte(uint16_t off) const { return off < frame.size() ? frame[off] : 0; }
    // Fields read through byte(), so that a short frame reads as zeros
    // past its end instead of out of bounds.
    uint16_t word(uint16_t off) const
    {
        const uint8_t b[2] = {byte(off), byte(static_cast<uint16_t>(off + 1))};
        return le16(b);
    }
    MacAddr mac(uint16_t off) const
    {
        uint8_t b[frame_mac_len];
        for (uint16_t i = 0; i < frame_mac_len; ++i) b[i] = byte(static_cast<uint16_t>(off + i));
        return mac_at(b);
    }

    MacAddr dst() const { return mac(frm_dst); }
    MacAddr src() const { return mac(frm_src); }
    bool type_ok() const { return byte(frm_type) == frame_type_hi && byte(frm_type + 1) == frame_type_lo; }
    uint16_t len() const { return word(frm_len); }
    uint16_t csum() const { return word(frm_csum); }
    uint8_t ver() const { return byte(frm_ver); }
    uint8_t seq() const { return byte(frm_seq); }
    uint8_t drive() const { return byte(frm_drive); }
    uint8_t func() const { return byte(frm_func); }
    bool checksums_on() const { return ver() & frame_ver_csum_bit; }

    // The payload as frm_len states it, cut to the bytes received.
    std::vector<uint8_t> payload() const
    {
        size_t end = std::min<size_t>(len(), frame.size());
        if (end <= frame_header_len) return {};
        return std::vector<uint8_t>(frame.begin() + frame_header_len, frame.begin() + static_cast<long>(end));
    }
    // frame_sum over bytes 56 .. frm_len-1 (0 when the frame is too short).
    uint16_t computed_csum() const
    {
        if (len() < frame_header_len || len() > frame.size()) return 0;
        return frame_sum(frame.data() + frame_csum_start, static_cast<uint16_t>(len() - frame_csum_start));
    }
    // The DOS code page the query names (0: none).
    uint16_t code_page() const { return static_cast<uint16_t>(byte(frm_codepage) | byte(frm_codepage + 1) << 8); }
    // Every reserved byte but the code page is zero.
    bool reserved_clear() const
    {
        for (uint16_t i = sizeof(uint16_t); i < frame_reserved_len; ++i)
            if (byte(static_cast<uint16_t>(frm_reserved + i))) return false;
        return true;
    }
};
