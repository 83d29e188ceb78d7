// Query frames for the benchmarks that speak to corvane as a client would:
// the header by the wire names, the payload after it, no checksum. The
// benchmarks measure the server, so they build their frames once, here.
#pragma once
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "net/mac.h"
#include "wire/bytes.h"
#include "wire/frame.h"
#include "server/dos_codes.h"
#include "wire/payloads.h"

inline std::vector<uint8_t> bench_query(const MacAddr& server, const MacAddr& client, uint8_t seq, uint8_t drive,
                                        uint8_t func, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> f(frame_header_len + payload.size(), 0);
    memcpy(f.data() + frm_dst, server.data(), frame_mac_len);
    memcpy(f.data() + frm_src, client.data(), frame_mac_len);
    f[frm_type] = frame_type_hi;
    f[frm_type + 1] = frame_type_lo;
    put_le16(f.data() + frm_len, static_cast<uint16_t>(f.size()));
    f[frm_ver] = frame_version;
    f[frm_seq] = seq;
    f[frm_drive] = drive;
    f[frm_func] = func;
    if (!payload.empty()) memcpy(f.data() + frame_header_len, payload.data(), payload.size());
    return f;
}

// The payload of an open query: read only, deny none (every client of a
// benchmark opens the same file, as several machines share a data file;
// in compatibility mode the second machine would be refused), then the path.
inline std::vector<uint8_t> bench_open_payload(const std::string& path)
{
    std::vector<uint8_t> p(open_rq_path + path.size(), 0);
    p[open_rq_param] = corvane::mode_access_read | (corvane::share_deny_none << corvane::mode_share_shift);
    memcpy(p.data() + open_rq_path, path.data(), path.size());
    return p;
}

// The payload of a read query: count bytes of file id from pos on.
inline std::vector<uint8_t> bench_read_payload(uint16_t id, uint32_t pos, uint16_t count)
{
    std::vector<uint8_t> p(read_rq_len);
    put_le32(p.data() + read_rq_pos, pos);
    put_le16(p.data() + read_rq_id, id);
    put_le16(p.data() + read_rq_count, count);
    return p;
}
