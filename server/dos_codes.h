// DOS numbers the server speaks in its replies besides the error codes (those
// are in wire/dos_errors.h): attribute bits, open-mode fields and
// extended-open actions.
#pragma once
#include <stdint.h>

#include "wire/dos_errors.h"

namespace corvane {

// Attribute byte.
constexpr uint8_t attr_read_only = 0x01;
constexpr uint8_t attr_hidden = 0x02;
constexpr uint8_t attr_system = 0x04;
constexpr uint8_t attr_volume = 0x08;
constexpr uint8_t attr_directory = 0x10;
constexpr uint8_t attr_archive = 0x20;
constexpr uint8_t attr_device = 0x40; // in a found entry: a character device
// The bits a client may change with set-attributes.
constexpr uint8_t attr_settable = attr_read_only | attr_hidden | attr_system | attr_archive;
// The bits kept in the attribute store (read-only lives in the permissions).
constexpr uint8_t attr_stored = attr_hidden | attr_system | attr_archive;

// Open mode byte: access in bits 0-2, sharing in bits 4-6.
constexpr uint8_t mode_access_mask = 0x07;
constexpr uint8_t mode_access_read = 0;
constexpr uint8_t mode_access_write = 1;
constexpr uint8_t mode_access_rw = 2;
constexpr uint8_t mode_share_shift = 4;
constexpr uint8_t mode_share_mask = 0x70;
constexpr uint8_t share_compat = 0;
constexpr uint8_t share_deny_all = 1;
constexpr uint8_t share_deny_write = 2;
constexpr uint8_t share_deny_read = 3;
constexpr uint8_t share_deny_none = 4;

// Extended open action word: low nibble when the file exists, next nibble
// when it does not.
constexpr uint16_t ext_exists_mask = 0x000F;
constexpr uint16_t ext_exists_fail = 0;
constexpr uint16_t ext_exists_open = 1;
constexpr uint16_t ext_exists_replace = 2;
constexpr uint16_t ext_missing_shift = 4;
constexpr uint16_t ext_missing_mask = 0x00F0;
constexpr uint16_t ext_missing_fail = 0;
constexpr uint16_t ext_missing_create = 1;

// Action taken, as reported for an extended open.
constexpr uint16_t action_opened = 1;
constexpr uint16_t action_created = 2;
constexpr uint16_t action_replaced = 3;

// Disk information: what the reply describes.
constexpr uint8_t media_fixed_disk = 0xF8;
constexpr uint16_t disk_bytes_per_sector = 512;
constexpr uint16_t disk_max_sectors_per_cluster = 64;
constexpr uint16_t disk_max_clusters = 0xFFFF;

} // namespace corvane
