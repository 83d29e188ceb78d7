// Packet driver function numbers (AH) used by the system. The resident
// exchange sends with pd_fn_send_pkt; the installer's packet driver client
// (installer/pktdrv.h) calls the others.
#pragma once
#include <stdint.h>

constexpr uint8_t pd_fn_access_type = 2;
constexpr uint8_t pd_fn_release_type = 3;
constexpr uint8_t pd_fn_send_pkt = 4;
constexpr uint8_t pd_fn_get_address = 6;
