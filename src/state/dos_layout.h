// Offsets of the DOS kernel fields the program reads and writes. DOS owns
// these structures; the program touches only the fields named here, and this
// header is the only place their numbers appear.
#pragma once
#include <stdint.h>

// Swappable data area (address from INT 21h AX=5D06h).
constexpr uint16_t sda_dta = 0x0C;           // far pointer: caller's buffer / search block
constexpr uint16_t sda_current_drive = 0x16; // byte: the current drive (0 = A)
constexpr uint16_t sda_dos_function = 0x1B;  // byte, OpenDOS: AH of the INT 21h call in progress
constexpr uint8_t dos_fn_truename = 0x60;
constexpr uint8_t dos_fn_delete = 0x41;
constexpr uint8_t dos_fn_rename = 0x56;
constexpr uint16_t sda_fn1 = 0x9E;          // 128 bytes: first file name
constexpr uint16_t sda_fn2 = 0x11E;         // 128 bytes: second file name (rename)
constexpr uint16_t sda_sdb = 0x19E;         // 21 bytes: search data block in progress
constexpr uint16_t sda_found_entry = 0x1B3; // 32 bytes: directory entry found
constexpr uint16_t sda_fcb_name = 0x22B;    // 11 bytes: last component of fn1, FCB form
constexpr uint16_t sda_search_attr = 0x24D; // byte: attribute mask of a find first
constexpr uint16_t sda_cur_cds = 0x282;     // far pointer: CDS of the drive accessed
constexpr uint16_t sda_ext_action = 0x2DD;  // word: extended open action
constexpr uint16_t sda_ext_attr = 0x2DF;    // word: extended open attributes
constexpr uint16_t sda_ext_mode = 0x2E1;    // word: extended open mode
// MS-DOS 7 and 8: far pointer to the registers of the INT 21h call in
// progress as the kernel saved them (AX, BX, CX, ... from offset 0). Their
// extended open hands the redirector's CX to nobody: once a redirector has
// answered, the kernel clears its own extended-open flag and so never writes
// the action taken into the caller's CX.
constexpr uint16_t sda_user_regs_msdos7 = 0x264;
constexpr uint16_t user_regs_cx = 4;
constexpr uint16_t sda_name_len = 128; // size of the fn1 / fn2 buffers
constexpr uint16_t sda_size = 0x320;   // bytes the lab reserves for an SDA

// System file table entry.
constexpr uint16_t sft_handles = 0x00;    // word
constexpr uint16_t sft_open_mode = 0x02;  // word; bits 0-1 access
constexpr uint16_t sft_attr = 0x04;       // byte
constexpr uint16_t sft_dev_info = 0x05;   // word; bits 0-5 drive, 6 not written, 15 remote
constexpr uint16_t sft_dev_ptr = 0x07;    // far pointer
constexpr uint16_t sft_file_id = 0x0B;    // word: server's file identifier
constexpr uint16_t sft_time = 0x0D;       // word
constexpr uint16_t sft_date = 0x0F;       // word
constexpr uint16_t sft_size = 0x11;       // dword
constexpr uint16_t sft_pos = 0x15;        // dword
constexpr uint16_t sft_local_info = 0x19; // 7 bytes
constexpr uint16_t sft_name = 0x20;       // 11 bytes, FCB form
constexpr uint16_t sft_entry_size = 0x3B; // MS-DOS 4+ entry length

constexpr uint8_t sft_access_mask = 0x03;  // sft_open_mode bits 0-1: 0 read, 1 write, 2 both
constexpr uint8_t sft_access_write = 0x01; // set: write-only (or 3), no reading

constexpr uint16_t sft_dev_remote = 0x8000;
constexpr uint16_t sft_dev_date_set = 0x4000; // a program set sft_time/sft_date (INT 21h AX=5701h)
constexpr uint16_t sft_dev_unwritten = 0x0040;
constexpr uint16_t sft_dev_drive_mask = 0x3F;

// Search data block (first 21 bytes of the caller's DTA).
constexpr uint16_t sdb_drive = 0x00;       // byte: bits 0-4 drive, bit 7 network
constexpr uint16_t sdb_template = 0x01;    // 11 bytes
constexpr uint16_t sdb_attr = 0x0C;        // byte
constexpr uint16_t sdb_dir_entry = 0x0D;   // word: server's position
constexpr uint16_t sdb_dir_cluster = 0x0F; // word: server's directory value
constexpr uint16_t sdb_size = 21;
constexpr uint8_t sdb_drive_mask = 0x1F;
constexpr uint8_t sdb_drive_network = 0x80;

// Directory entry (32 bytes) as kept in sda_found_entry.
constexpr uint16_t dirent_name = 0x00;    // 11 bytes
constexpr uint16_t dirent_attr = 0x0B;    // byte
constexpr uint16_t dirent_time = 0x16;    // word
constexpr uint16_t dirent_date = 0x18;    // word
constexpr uint16_t dirent_cluster = 0x1A; // word
constexpr uint16_t dirent_size = 0x1C;    // dword
constexpr uint16_t dirent_entry_size = 32;

// Current directory structure: one 88-byte entry per drive up to LASTDRIVE.
constexpr uint16_t cds_path = 0x00;  // 67 bytes, NUL-terminated
constexpr uint16_t cds_flags = 0x43; // word
constexpr uint16_t cds_entry_size = 88;
constexpr uint16_t cds_path_len = 67;
constexpr uint16_t cds_flags_network = 0x8000;
constexpr uint16_t cds_flags_physical = 0x4000;
constexpr uint16_t cds_flags_ours = cds_flags_network | cds_flags_physical;

// List of lists (INT 21h AH=52h, ES:BX).
constexpr uint16_t lol_cds_ptr = 0x16;   // far pointer to the CDS array
constexpr uint16_t lol_lastdrive = 0x21; // byte: number of CDS entries

// Program segment prefix.
constexpr uint16_t psp_env_seg = 0x2C;  // word: environment segment
constexpr uint16_t psp_cmd_tail = 0x80; // length byte, then the tail, then CR
constexpr uint16_t psp_size = 0x100;

// BIOS data area and interrupt vector table.
constexpr uint16_t bios_tick_low = 0x046C; // at segment 0: low byte of the tick count
constexpr uint16_t ivt_entry_size = 4;
