// Accepting query frames and building reply frames. A query is taken only
// when it is long enough, carries our EtherType, is addressed to our MAC (or
// is the broadcast discovery probe), comes from a single station, states a
// length between the header size and the bytes received, speaks protocol
// version 2, and, when its version byte has bit 7 set, carries a matching
// checksum. Bytes received beyond the stated length (Ethernet padding) are
// ignored. A reply goes to the query's source with our MAC as source, the
// query's sequence number, and a checksum when the query carried one.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <vector>

#include "net/mac.h"

namespace corvane {

struct Query {
    MacAddr src{};
    bool broadcast = false; // sent to FF:FF:FF:FF:FF:FF
    bool checksum = false;  // bit 7 of the version byte
    uint8_t seq = 0;
    uint8_t drive = 0;
    uint8_t func = 0;
    uint16_t code_page = 0;         // the client's DOS code page; 0: none given
    const uint8_t* frame = nullptr; // the whole frame, frm_len bytes
    uint16_t frame_len = 0;
    const uint8_t* payload = nullptr;
    uint16_t payload_len = 0;
};

enum class Drop {
    none,
    too_short,    // fewer bytes than a header
    wrong_type,   // another EtherType
    not_for_us,   // another destination, or a broadcast that is no probe
    group_source, // a multicast or broadcast source address
    bad_length,   // frm_len below the header or above what arrived or the limit
    bad_version,  // not protocol version 2
    bad_checksum,
    count_
};

const char* drop_name(Drop d);

Drop parse_query(const uint8_t* frame, size_t len, const MacAddr& own, Query& out);

struct Reply {
    uint16_t status = 0;
    std::vector<uint8_t> payload;

    void fail(uint16_t code)
    {
        status = code;
        payload.clear();
    }
};

// The whole reply frame for a query.
void build_reply(const Query& q, const MacAddr& own, const Reply& r, std::vector<uint8_t>& out);

} // namespace corvane
