// Offsets of the fields inside each request and reply payload, as the DOS
// side builds and reads them. The server's operations use these names; the
// payload lengths the DOS side insists on are in transport/frame.h.
#pragma once
#include <stdint.h>

namespace corvane {

// Open, create, extended open: request and the 25-byte reply.
constexpr uint16_t open_rq_param = 0;  // open mode (16h) or attributes (17h, 2Eh)
constexpr uint16_t open_rq_action = 2; // extended open action
constexpr uint16_t open_rq_mode = 4;   // extended open mode
constexpr uint16_t open_rq_path = 6;
constexpr uint16_t open_rp_attr = 0;
constexpr uint16_t open_rp_name = 1;
constexpr uint16_t open_rp_time = 12;
constexpr uint16_t open_rp_date = 14;
constexpr uint16_t open_rp_size = 16;
constexpr uint16_t open_rp_id = 20;
constexpr uint16_t open_rp_action = 22;
constexpr uint16_t open_rp_mode = 24;

// Close.
constexpr uint16_t close_rq_id = 0;
constexpr uint16_t close_rq_len = 2;
// A close may carry the time and date DOS holds for the file, when a program
// set them: the host file takes them as its modification time.
constexpr uint16_t close_rq_time = 2;
constexpr uint16_t close_rq_date = 4;
constexpr uint16_t close_rq_len_stamped = 6;

// Read: request; the reply payload is the data.
constexpr uint16_t read_rq_pos = 0;
constexpr uint16_t read_rq_id = 4;
constexpr uint16_t read_rq_count = 6;
constexpr uint16_t read_rq_len = 8;

// Write: request (data follows) and the 2-byte reply.
constexpr uint16_t write_rq_pos = 0;
constexpr uint16_t write_rq_id = 4;
constexpr uint16_t write_rq_data = 6;
constexpr uint16_t write_rp_count = 0;

// Lock and unlock: count, id, then records of start and length.
constexpr uint16_t lock_rq_count = 0;
constexpr uint16_t lock_rq_id = 2;
constexpr uint16_t lock_rq_records = 4;
constexpr uint16_t lock_record_len = 8;
constexpr uint16_t lock_record_start = 0;
constexpr uint16_t lock_record_length = 4;

// Seek from end: request and the 4-byte reply.
constexpr uint16_t seek_rq_offset = 0;
constexpr uint16_t seek_rq_id = 4;
constexpr uint16_t seek_rq_len = 6;
constexpr uint16_t seek_rp_pos = 0;

// Disk information reply (the status word carries the rest).
constexpr uint16_t disk_rp_total = 0;
constexpr uint16_t disk_rp_sector = 2;
constexpr uint16_t disk_rp_free = 4;

// Set attributes request; get attributes reply.
constexpr uint16_t setattr_rq_attr = 0;
constexpr uint16_t setattr_rq_path = 1;
constexpr uint16_t getattr_rp_time = 0;
constexpr uint16_t getattr_rp_date = 2;
constexpr uint16_t getattr_rp_size = 4;
constexpr uint16_t getattr_rp_attr = 8;

// Rename request: old path length, old path, new path.
constexpr uint16_t rename_rq_old_len = 0;
constexpr uint16_t rename_rq_old = 1;

// Find first request, find next request, and the 24-byte reply of both.
constexpr uint16_t ff_rq_attr = 0;
constexpr uint16_t ff_rq_path = 1;
constexpr uint16_t fn_rq_dir = 0;
constexpr uint16_t fn_rq_pos = 2;
constexpr uint16_t fn_rq_attr = 4;
constexpr uint16_t fn_rq_template = 5;
constexpr uint16_t fn_rq_len = 16;
constexpr uint16_t find_rp_attr = 0;
constexpr uint16_t find_rp_name = 1;
constexpr uint16_t find_rp_time = 12;
constexpr uint16_t find_rp_date = 14;
constexpr uint16_t find_rp_size = 16;
constexpr uint16_t find_rp_dir = 20;
constexpr uint16_t find_rp_pos = 22;

} // namespace corvane
