// DOS error codes, by the numbers DOS gives them. The server answers with
// them in the status word of a reply, the DOS program returns them in AX with
// CF set (some of its own, some passed on from a reply), and the lab's DOS
// model returns them from its services.
#pragma once
#include <stdint.h>

constexpr uint16_t err_invalid_function = 0x01;
constexpr uint16_t err_file_not_found = 0x02;
constexpr uint16_t err_path_not_found = 0x03;
constexpr uint16_t err_too_many_open = 0x04;
constexpr uint16_t err_access_denied = 0x05;
constexpr uint16_t err_invalid_handle = 0x06;
constexpr uint16_t err_arena_trashed = 0x07;
constexpr uint16_t err_no_memory = 0x08;
constexpr uint16_t err_bad_block = 0x09;
constexpr uint16_t err_invalid_access = 0x0C;
constexpr uint16_t err_invalid_data = 0x0D;
constexpr uint16_t err_invalid_drive = 0x0F;
constexpr uint16_t err_drive_not_ready = 0x15; // the server is stuck on another query: try again later
constexpr uint16_t err_current_dir = 0x10;     // removing the current directory
constexpr uint16_t err_not_same_device = 0x11;
constexpr uint16_t err_no_more_files = 0x12;
constexpr uint16_t err_seek = 0x19;
constexpr uint16_t err_write_fault = 0x1D;
constexpr uint16_t err_read_fault = 0x1E;
constexpr uint16_t err_sharing_violation = 0x20;
constexpr uint16_t err_lock_violation = 0x21;
constexpr uint16_t err_sharing_buffer_exceeded = 0x24; // a client's or a file's lock ranges are used up
constexpr uint16_t err_disk_full = 0x27;
constexpr uint16_t err_request_not_accepted = 0x47; // the server has no room for another client
constexpr uint16_t err_file_exists = 0x50;
constexpr uint16_t err_invalid_parameter = 0x57; // the server's answer to a malformed request payload
