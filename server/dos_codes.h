// DOS numbers the server speaks in its replies: error codes, attribute bits,
// open-mode fields and extended-open actions. The five codes the DOS program
// produces itself come from state/dos_layout.h; the rest are the server's own
// choices and are named here once.
#pragma once
#include <stdint.h>

#include "state/dos_layout.h"

namespace corvane {

// Error codes (DOS numbering).
constexpr uint16_t err_invalid_function = 0x01;
constexpr uint16_t err_file_not_found = dos_err_file_not_found;   // 0x02
constexpr uint16_t err_path_not_found = dos_err_path_not_found;   // 0x03
constexpr uint16_t err_too_many_open = 0x04;
constexpr uint16_t err_access_denied = dos_err_access_denied;     // 0x05
constexpr uint16_t err_invalid_handle = 0x06;
constexpr uint16_t err_invalid_access = 0x0C;
constexpr uint16_t err_invalid_data = 0x0D;
constexpr uint16_t err_invalid_drive = 0x0F;
constexpr uint16_t err_no_more_files = dos_err_no_more_files;     // 0x12
constexpr uint16_t err_seek = 0x19;
constexpr uint16_t err_write_fault = 0x1D;
constexpr uint16_t err_read_fault = 0x1E;
constexpr uint16_t err_sharing_violation = 0x20;
constexpr uint16_t err_lock_violation = 0x21;
constexpr uint16_t err_sharing_buffer_exceeded = 0x24; // a client's or a file's lock ranges are used up
constexpr uint16_t err_disk_full = 0x27;
constexpr uint16_t err_request_not_accepted = 0x47; // no room for another client
constexpr uint16_t err_file_exists = 0x50;
constexpr uint16_t err_invalid_parameter = 0x57; // a malformed request payload

// Attribute byte.
constexpr uint8_t attr_read_only = 0x01;
constexpr uint8_t attr_hidden = 0x02;
constexpr uint8_t attr_system = 0x04;
constexpr uint8_t attr_volume = 0x08;
constexpr uint8_t attr_directory = 0x10;
constexpr uint8_t attr_archive = 0x20;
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
