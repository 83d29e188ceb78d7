// Offsets of the fields inside each request and reply payload (counted from
// frm_payload), the fixed payload lengths, and the reply lengths the DOS side
// insists on. The DOS program builds and reads its payloads with these names,
// the server's operations parse and fill them with the same names, and the
// lab and the tests use them too. Multi-byte numbers are little-endian.
#pragma once
#include <stdint.h>

#include "wire/frame.h"

// A name in FCB form, as payloads carry it: 8 name and 3 extension
// characters, space padded.
constexpr uint16_t fcb_name_len = 11;
constexpr uint16_t fcb_base_len = 8;
constexpr uint16_t fcb_ext_len = 3;
static_assert(fcb_base_len + fcb_ext_len == fcb_name_len);

// Open, create, extended open: request and the 25-byte reply.
constexpr uint16_t open_rq_param = 0; // open mode (16h) or attributes (17h, 2Eh)
// A create's (17h) word: the attributes in its low byte, how to create in
// its high byte. DOS asks "create new only" for INT 21h AH=5Bh and 5Ah (and
// OpenDOS for the creating actions of AX=6C00h): an existing name is then
// refused with "file exists" and left alone.
constexpr uint8_t create_how_shift = 8;
constexpr uint8_t create_new_only = 0x01;
constexpr uint16_t open_rq_action = 2; // extended open action
constexpr uint16_t open_rq_mode = 4;   // extended open mode
constexpr uint16_t open_rq_path = 6;
constexpr uint16_t open_rp_attr = 0;
constexpr uint16_t open_rp_name = 1; // FCB form
constexpr uint16_t open_rp_time = 12;
constexpr uint16_t open_rp_date = 14;
constexpr uint16_t open_rp_size = 16; // 32 bits
constexpr uint16_t open_rp_id = 20;
constexpr uint16_t open_rp_action = 22;
constexpr uint16_t open_rp_mode = 24; // 8 bits
constexpr uint16_t reply_len_open = 25;
static_assert(open_rp_name + fcb_name_len == open_rp_time && open_rp_mode + 1 == reply_len_open);

// Close.
constexpr uint16_t close_rq_id = 0;
constexpr uint16_t close_rq_len = 2;
static_assert(close_rq_id + 2 == close_rq_len);
// A close may carry the time and date DOS holds for the file, when a program
// set them: the host file takes them as its modification time.
constexpr uint16_t close_rq_time = 2;
constexpr uint16_t close_rq_date = 4;
constexpr uint16_t close_rq_len_stamped = 6;
static_assert(close_rq_date + 2 == close_rq_len_stamped);

// Read: request; the reply payload is the data.
constexpr uint16_t read_rq_pos = 0; // 32 bits
constexpr uint16_t read_rq_id = 4;
constexpr uint16_t read_rq_count = 6;
constexpr uint16_t read_rq_len = 8;
static_assert(read_rq_count + 2 == read_rq_len);

// Write: request (data follows) and the 2-byte reply.
constexpr uint16_t write_rq_pos = 0; // 32 bits
constexpr uint16_t write_rq_id = 4;
constexpr uint16_t write_rq_data = 6;
constexpr uint16_t write_rp_count = 0;
constexpr uint16_t reply_len_write = 2;
static_assert(write_rp_count + 2 == reply_len_write);
// A write query carries at most this many data bytes.
constexpr uint16_t frame_max_write_data = frame_max_payload - write_rq_data; // 1024

// Read and write share their 6-byte head: position, then the file id.
static_assert(read_rq_pos == write_rq_pos && read_rq_id == write_rq_id);

// Lock and unlock: count, id, then records of start and length.
constexpr uint16_t lock_rq_count = 0;
constexpr uint16_t lock_rq_id = 2;
constexpr uint16_t lock_rq_records = 4;
constexpr uint16_t lock_record_len = 8;
constexpr uint16_t lock_record_start = 0;  // 32 bits
constexpr uint16_t lock_record_length = 4; // 32 bits
static_assert(lock_record_length + 4 == lock_record_len);
// A query carries at most this many records: the 4-byte head plus 128
// records is 1028 bytes, inside one payload.
constexpr uint16_t lock_max_ranges = 128;
static_assert(lock_rq_records + lock_max_ranges * lock_record_len <= frame_max_payload);

// Seek from end: request and the 4-byte reply.
constexpr uint16_t seek_rq_offset = 0; // 32 bits
constexpr uint16_t seek_rq_id = 4;
constexpr uint16_t seek_rq_len = 6;
constexpr uint16_t seek_rp_pos = 0; // 32 bits
constexpr uint16_t reply_len_seek = 4;
static_assert(seek_rq_id + 2 == seek_rq_len && seek_rp_pos + 4 == reply_len_seek);

// Disk information reply (the status word carries the rest).
constexpr uint16_t disk_rp_total = 0;
constexpr uint16_t disk_rp_sector = 2;
constexpr uint16_t disk_rp_free = 4;
constexpr uint16_t reply_len_diskinfo = 6;
static_assert(disk_rp_free + 2 == reply_len_diskinfo);

// Set attributes request; get attributes reply.
constexpr uint16_t setattr_rq_attr = 0;
constexpr uint16_t setattr_rq_path = 1;
constexpr uint16_t getattr_rp_time = 0;
constexpr uint16_t getattr_rp_date = 2;
constexpr uint16_t getattr_rp_size = 4; // 32 bits
constexpr uint16_t getattr_rp_attr = 8; // 8 bits
constexpr uint16_t reply_len_getattr = 9;
static_assert(getattr_rp_attr + 1 == reply_len_getattr);

// Rename request: old path length, old path, new path.
constexpr uint16_t rename_rq_old_len = 0;
constexpr uint16_t rename_rq_old = 1;

// Find first request, find next request, and the 24-byte reply of both.
constexpr uint16_t ff_rq_attr = 0;
constexpr uint16_t ff_rq_path = 1;
constexpr uint16_t fn_rq_dir = 0;
constexpr uint16_t fn_rq_pos = 2;
constexpr uint16_t fn_rq_attr = 4;
constexpr uint16_t fn_rq_template = 5; // FCB form
constexpr uint16_t fn_rq_len = 16;
constexpr uint16_t find_rp_attr = 0;
constexpr uint16_t find_rp_name = 1; // FCB form
constexpr uint16_t find_rp_time = 12;
constexpr uint16_t find_rp_date = 14;
constexpr uint16_t find_rp_size = 16; // 32 bits
constexpr uint16_t find_rp_dir = 20;
constexpr uint16_t find_rp_pos = 22;
constexpr uint16_t reply_len_find = 24;
static_assert(fn_rq_template + fcb_name_len == fn_rq_len);
static_assert(find_rp_name + fcb_name_len == find_rp_time && find_rp_pos + 2 == reply_len_find);
