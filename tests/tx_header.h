// The header the installer leaves at the front of tx_frame: the server as
// destination, the card's own address as source, the system's EtherType and
// the version byte with or without the checksum bit. The test beds that set
// up a resident block without running the installer write it with this.
#pragma once
#include <algorithm>
#include <cstdint>

#include "net/mac.h"
#include "wire/frame.h"

inline void fill_tx_header(uint8_t* tx, const MacAddr& server, const MacAddr& client, bool checksums)
{
    std::copy(server.begin(), server.end(), tx + frm_dst);
    std::copy(client.begin(), client.end(), tx + frm_src);
    tx[frm_type] = frame_type_hi;
    tx[frm_type + 1] = frame_type_lo;
    tx[frm_ver] = checksums ? static_cast<uint8_t>(frame_version | frame_ver_csum_bit) : frame_version;
}
