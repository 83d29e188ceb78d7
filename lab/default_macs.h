// The addresses of the lab PC and of its server unless a test or the command
// line picks others: locally administered station addresses (bit 1 of the
// first byte set, bit 0 clear), so they never clash with a real card's.
#pragma once
#include "net/mac.h"

constexpr MacAddr lab_default_client_mac{0x02, 0x00, 0x00, 0x11, 0x22, 0x33};
constexpr MacAddr lab_default_server_mac{0x02, 0x5A, 0x3C, 0x81, 0xE7, 0x4D};
