// The DOS network-redirector subfunctions (INT 2Fh AH=11h, AL = subfunction)
// that the redirector serves, by name. The entry's filter, the dispatcher and
// the lab's DOS model all speak of requests by these numbers.
#pragma once
#include <stdint.h>

constexpr uint8_t redir_ah = 0x11; // AH of every redirector request

enum Subfn : uint8_t {
    sub_install_check = 0x00, // never served: passed on
    sub_rmdir = 0x01,
    sub_mkdir = 0x03,
    sub_chdir = 0x05,
    sub_close = 0x06,
    sub_commit = 0x07,
    sub_read = 0x08,
    sub_write = 0x09,
    sub_lock = 0x0A,
    sub_unlock_old = 0x0B,
    sub_diskinfo = 0x0C,
    sub_setattr = 0x0E,
    sub_getattr = 0x0F,
    sub_rename = 0x11,
    sub_delete = 0x13,
    sub_open = 0x16,
    sub_create = 0x17,
    sub_findfirst = 0x1B,
    sub_findnext = 0x1C,
    sub_seek_end = 0x21,
    sub_qualify = 0x23, // qualify a name: served for OpenDOS's TRUENAME only
    sub_ext_attr = 0x2D,
    sub_extopen = 0x2E,
};

// A name in FCB form: 8 name and 3 extension characters, space padded.
constexpr uint16_t fcb_name_len = 11;
constexpr uint16_t fcb_ext_at = 8;

// A LOCK/UNLOCK request carries at most this many 8-byte range records: the
// 4-byte head plus 128 records is 1028 bytes, inside one query payload.
constexpr uint16_t lock_max_ranges = 128;
constexpr uint16_t lock_range_size = 8;
