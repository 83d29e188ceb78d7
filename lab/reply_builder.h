// Replies for the scripted responder. A Reply starts as a correct answer to
// the query it is sent for (addresses swapped, EtherType, same version and
// sequence number, status, payload, frm_len and, when the query asked for
// checksums, a valid checksum) and each modifier makes one thing wrong or
// different, so a test says only what it cares about:
//
//   Reply::ok({1, 2, 3})                 payload 1 2 3, status 0
//   Reply::status(5)                     access denied, empty payload
//   Reply::ok().seq_offset(-1)           a late reply to the previous query
//   Reply::ok().from(other_mac)          a stranger answering
//   Reply::ok(data).len_field(59)        an impossible stated length
//   Reply::ok(data).trailing(40)         40 bytes beyond frm_len
//   Reply::ok().bad_checksum()           checksum off by one
//   Reply::ok().delay(3)                 sent three polls later
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "lab/link.h"
#include "lab/query_view.h"
#include "wire/bytes.h"

// A value's little-endian bytes, as a piece of a payload.
inline std::vector<uint8_t> le16v(uint16_t v)
{
    std::vector<uint8_t> b(2);
    put_le16(b.data(), v);
    return b;
}
inline std::vector<uint8_t> le32v(uint32_t v)
{
    std::vector<uint8_t> b(4);
    put_le32(b.data(), v);
    return b;
}

class Reply {
public:
    // clang-format off
    static Reply ok(std::vector<uint8_t> payload = {}) { return status(0, std::move(payload)); }
    // clang-format on
    static Reply status(uint16_t st, std::vector<uint8_t> payload = {});
    // Exactly these bytes, whatever the query.
    static Reply raw(Frame f);

    // clang-format off
    Reply& with_status(uint16_t st) { status_ = st; return *this; }
    Reply& with_payload(std::vector<uint8_t> p) { payload_ = std::move(p); return *this; }
    Reply& seq_offset(int d) { seq_offset_ = d; return *this; }
    Reply& seq(uint8_t s) { seq_ = s; return *this; }
    Reply& from(const MacAddr& m) { src_ = m; return *this; }
    Reply& to(const MacAddr& m) { dst_ = m; return *this; }
    // clang-format on
    Reply& type(uint8_t hi, uint8_t lo)
    {
        type_ = {hi, lo};
        return *this;
    }
    // clang-format off
    Reply& version(uint8_t v) { ver_ = v; return *this; }
    Reply& len_field(uint16_t n) { len_ = n; return *this; }
    Reply& trailing(size_t n, uint8_t fill = 0xEE) { trailing_ = n; fill_ = fill; return *this; }
    Reply& truncate(size_t n) { truncate_ = n; return *this; }
    Reply& bad_checksum() { csum_delta_ = 1; return *this; }
    Reply& checksum(uint16_t c) { csum_ = c; return *this; }
    // Sent that many responder steps (polls) later instead of at once.
    Reply& delay(uint32_t steps) { delay_ = steps; return *this; }
    uint32_t delay_steps() const { return delay_; }
    // clang-format on

    // The frame answering q, sent by the server with address server.
    Frame build(const Query& q, const MacAddr& server) const;

private:
    std::optional<Frame> raw_;
    uint16_t status_ = 0;
    std::vector<uint8_t> payload_;
    int seq_offset_ = 0;
    std::optional<uint8_t> seq_;
    std::optional<MacAddr> src_, dst_;
    std::optional<std::array<uint8_t, 2>> type_;
    std::optional<uint8_t> ver_;
    std::optional<uint16_t> len_;
    size_t trailing_ = 0;
    uint8_t fill_ = 0;
    std::optional<size_t> truncate_;
    uint16_t csum_delta_ = 0;
    std::optional<uint16_t> csum_;
    uint32_t delay_ = 0;
};
