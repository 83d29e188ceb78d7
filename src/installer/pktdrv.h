// The packet driver client: recognising a driver at a software interrupt,
// opening a handle for the system's EtherType with rx_upcall as receiver,
// learning the own MAC address, and giving the handle back.
//
// Transient code, like all of installer/: only the installer (and, for the
// release, the unloader) calls these. The resident code talks to the driver only to send
// (net_transact) and is called by it only through rx_upcall. Every call into
// the driver goes through plat_pd_call: flags pushed, interrupts disabled,
// far call through the block's pd_entry.
#pragma once
#include <stdint.h>

#include "transport/pd_functions.h"

// access_type arguments: interface class 1 (DIX Ethernet), any interface
// type, interface number 0, a two-byte packet type.
constexpr uint8_t pd_class_dix = 1;
constexpr uint16_t pd_type_any = 0xFFFF;
constexpr uint8_t pd_interface_number = 0;
constexpr uint16_t pd_type_len = 2;

// A driver's handler starts with a 3-byte jump followed by this text.
constexpr uint16_t pd_signature_offset = 3;
constexpr uint16_t pd_signature_len = 8;

// Interrupts searched when no /p is given, both included.
constexpr uint8_t pd_scan_first = 0x60;
constexpr uint8_t pd_scan_last = 0x80;

constexpr uint16_t pd_ok = 0;
constexpr uint16_t pd_failed = 0xFFFF;

// Writes frm_type and frm_ver into tx_frame (every time), then looks for the
// signature 3 bytes into the handler of int_no. On a match records pd_int and
// pd_entry and asks for a handle. Returns 0 when a handle was opened, 0xFFFF
// otherwise.
uint16_t pd_probe(uint8_t int_no, bool no_checksum);

// Function 2 with rx_upcall as receiver. 0 and pd_handle set when granted,
// 0xFFFF (pd_handle unchanged) when refused.
uint16_t pd_access_type();

// Function 6 into a 6-byte buffer inside the block (tx_frame's frm_src).
// The driver's result is not examined.
void pd_get_address(uint8_t* buf);

// Function 3 for pd_handle at pd_entry; the result is not examined.
void pd_release_type();
