// Query and reply frames: the 60-byte header both share, the length limits and
// the function codes. The DOS program, the server (corvane) and the lab all
// include it; the payloads behind the header are in wire/payloads.h.
#pragma once
#include <stdint.h>

// Header field offsets, from the first byte of the frame (the destination
// address). Multi-byte numbers are little-endian except the EtherType.
constexpr uint16_t frm_dst = 0;       // 6 bytes
constexpr uint16_t frm_src = 6;       // 6 bytes
constexpr uint16_t frm_type = 12;     // 2 bytes: 0x88, 0xB5
constexpr uint16_t frm_reserved = 14; // 38 bytes, zero in queries but for frm_codepage
// Extension of the protocol: the first two reserved bytes of a query carry
// the DOS machine's code page (16 bits, e.g. 437); zero means none given,
// and the server then takes its own. Replies leave them zero.
constexpr uint16_t frm_codepage = frm_reserved;
constexpr uint16_t frm_len = 52;     // 16 bits: total frame length
constexpr uint16_t frm_csum = 54;    // 16 bits: checksum of bytes 56..frm_len-1
constexpr uint16_t frm_ver = 56;     // 8 bits: version 2, bit 7 = checksums on
constexpr uint16_t frm_seq = 57;     // 8 bits: sequence number
constexpr uint16_t frm_drive = 58;   // 8 bits, query: server drive (0 = A:)
constexpr uint16_t frm_func = 59;    // 8 bits, query: function code
constexpr uint16_t frm_status = 58;  // 16 bits, reply: result
constexpr uint16_t frm_payload = 60; // 0..1030 bytes

// Drive numbers, local and server alike: 0 = A: to 25 = Z:.
constexpr uint8_t drive_count = 26;

constexpr uint16_t frame_mac_len = 6;
constexpr uint16_t frame_reserved_len = 38;
constexpr uint16_t frame_header_len = 60;
constexpr uint16_t frame_max_len = 1090;
constexpr uint16_t frame_max_payload = frame_max_len - frame_header_len; // 1030
constexpr uint16_t frame_csum_start = frm_ver;                           // first byte the checksum covers

constexpr uint8_t frame_type_hi = 0x88; // EtherType 0x88B5, sent big-endian
constexpr uint8_t frame_type_lo = 0xB5;
constexpr uint16_t frame_ethertype = 0x88B5;
constexpr uint8_t frame_version = 0x02;
constexpr uint8_t frame_ver_csum_bit = 0x80;

// Function codes: the redirector subfunction each query serves, except 0x0B
// (unlock regions), which is sent for subfunction 0Ah with BL = 1.
enum FuncCode : uint8_t {
    fn_rmdir = 0x01,
    fn_mkdir = 0x03,
    fn_chdir = 0x05,
    fn_close = 0x06,
    fn_read = 0x08,
    fn_write = 0x09,
    fn_lock = 0x0A,
    fn_unlock = 0x0B,
    fn_diskinfo = 0x0C,
    fn_setattr = 0x0E,
    fn_getattr = 0x0F,
    fn_rename = 0x11,
    fn_delete = 0x13,
    fn_open = 0x16,
    fn_create = 0x17,
    fn_findfirst = 0x1B,
    fn_findnext = 0x1C,
    fn_seek_end = 0x21,
    fn_extopen = 0x2E,
};
