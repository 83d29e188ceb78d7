// The resident block: all state of the resident program in exactly 3500
// bytes. It is the program's whole data area (initialised tables, variables,
// and the stack area above them); the installer copies it into a DOS memory
// block of its own, and from then on the INT 2Fh handler, the dispatcher, the
// query exchange and the receive upcall find every variable here.
//
// Only the UnloadRecord (read by a second running copy through a far pointer)
// and the two frame buffers bind anything outside one running copy; their
// offsets are checked at compile time below.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "state/far_ptr.h"
#include "wire/frame.h"

constexpr uint16_t resident_block_size = 3500;
constexpr uint16_t resident_block_paras = (resident_block_size + 15) / 16; // 219
constexpr uint16_t private_stack_top = 3498;                               // SP of the private stack (0x0DAA)
constexpr uint16_t startup_stack_size = 1024;
constexpr uint8_t subfn_count = 0x2F; // subfunctions 00h..2Eh
constexpr uint8_t subfn_not_served = 0xFF;
constexpr uint8_t drive_unmapped = 0xFF;

#pragma pack(push, 1)

// The interrupted caller's registers, in the order the entry saves them
// (lowest address first); IP, CS and FLAGS are the interrupt return frame.
struct CallerRegs {
    uint16_t es, ds, di, si, bp, sp, bx, dx, cx, ax, ip, cs, flags;
};

constexpr uint16_t flag_cf = 0x0001;
constexpr uint16_t flag_tf = 0x0100;
constexpr uint16_t flag_if = 0x0200;

// The 35 bytes a second copy of the program reads to unload this one.
// prev_int2f is stored segment first, the reverse of a far pointer.
struct UnloadRecord {
    uint16_t prev_int2f_seg;
    uint16_t prev_int2f_off;
    uint16_t resident_psp;
    uint16_t pd_handle;
    uint8_t pd_int;
    uint8_t drive_map[drive_count];
};

struct ResidentBlock {
    uint8_t subfn_table[subfn_count];
    uint16_t cds_state;
    FarPtr sda_ptr;
    FarPtr pd_entry;
    uint8_t tx_frame[frame_max_len];
    uint8_t rx_frame[frame_max_len];
    CallerRegs caller_regs;
    uint16_t stack_param_word;
    uint16_t saved_caller_ss;
    int16_t rx_state;
    uint16_t saved_caller_sp;
    UnloadRecord unload;
    uint8_t req_drive;
    uint8_t mux_id;
    uint8_t query_seq;
    FarPtr cds_base;
    uint8_t lastdrive_count;
    uint8_t dos_kind; // which DOS kernel the installer found (dos_kind_*)
    // Everything above this line is the program's named state. The rest of
    // the block, from here to resident_block_size, holds the start-up code's
    // variables and, above them, the stack area: the start-up stack while
    // transient, the INT 2Fh handler's private stack once resident. Its
    // length follows from the fields above (stack_area_size).
    uint8_t stack_area[];
};

#pragma pack(pop)

constexpr uint16_t resident_vars_size = offsetof(ResidentBlock, stack_area);
constexpr uint16_t stack_area_size = resident_block_size - resident_vars_size;

// dos_kind values: the kernels whose ways with a redirector differ from
// MS-DOS 5 and 6 where the resident handlers must follow them.
constexpr uint8_t dos_kind_msdos = 0;   // MS-DOS 5, 6 and anything unrecognised
constexpr uint8_t dos_kind_freedos = 1; // FreeDOS (AH=30h OEM FDh)
constexpr uint8_t dos_kind_msdos7 = 2;  // MS-DOS 7 and 8 (true version 7 or later)
constexpr uint8_t dos_kind_opendos = 3; // OpenDOS 7.01 (answers its own version call)

// cds_state values.
constexpr uint16_t cds_state_unknown = 0xFFFF;
constexpr uint16_t cds_state_usable = 1;
constexpr uint16_t cds_state_none = 0;

// Offsets that bind outside one running copy.
static_assert(sizeof(CallerRegs) == 26);
static_assert(sizeof(UnloadRecord) == 35);
static_assert(offsetof(UnloadRecord, prev_int2f_seg) == 0);
static_assert(offsetof(UnloadRecord, prev_int2f_off) == 2);
static_assert(offsetof(UnloadRecord, resident_psp) == 4);
static_assert(offsetof(UnloadRecord, pd_handle) == 6);
static_assert(offsetof(UnloadRecord, pd_int) == 8);
static_assert(offsetof(UnloadRecord, drive_map) == 9);
static_assert(sizeof(ResidentBlock) == resident_vars_size); // the stack area follows
static_assert(offsetof(ResidentBlock, subfn_table) == 0);
static_assert(offsetof(ResidentBlock, cds_state) == 47);
static_assert(offsetof(ResidentBlock, sda_ptr) == 49);
static_assert(offsetof(ResidentBlock, pd_entry) == 53);
static_assert(offsetof(ResidentBlock, tx_frame) == 57);
static_assert(offsetof(ResidentBlock, rx_frame) == 1147);
static_assert(offsetof(ResidentBlock, caller_regs) == 2237);
static_assert(offsetof(ResidentBlock, stack_param_word) == 2263);
static_assert(offsetof(ResidentBlock, saved_caller_ss) == 2265);
static_assert(offsetof(ResidentBlock, rx_state) == 2267);
static_assert(offsetof(ResidentBlock, saved_caller_sp) == 2269);
static_assert(offsetof(ResidentBlock, unload) == 2271);
static_assert(offsetof(ResidentBlock, req_drive) == 2306);
static_assert(offsetof(ResidentBlock, mux_id) == 2307);
static_assert(offsetof(ResidentBlock, query_seq) == 2308);
static_assert(offsetof(ResidentBlock, cds_base) == 2309);
static_assert(offsetof(ResidentBlock, lastdrive_count) == 2313);
static_assert(offsetof(ResidentBlock, dos_kind) == 2314);
static_assert(resident_vars_size == 2315);
static_assert(resident_vars_size + startup_stack_size <= resident_block_size);
static_assert(private_stack_top == resident_block_size - 2);

// Initial data of the block as the program file holds it: subfn_table and
// cds_state; every other byte starts at zero.
// One entry per subfunction 00h..2Eh: its own number when served, FFh when
// not. Constant for the life of the program.
inline constexpr uint8_t subfn_table_init[subfn_count] = {
    0x00, 0x01, 0xFF, 0x03, 0xFF, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0xFF, 0x0E, 0x0F,
    0xFF, 0x11, 0xFF, 0x13, 0xFF, 0xFF, 0x16, 0x17, 0xFF, 0xFF, 0xFF, 0x1B, 0x1C, 0xFF, 0xFF, 0xFF,
    0xFF, 0x21, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x2D, 0x2E,
};
constexpr uint16_t cds_state_init = cds_state_unknown;

// Offset of the UnloadRecord inside the block (the multiplex call AL=01h
// returns it in CX).
constexpr uint16_t unload_record_offset = offsetof(ResidentBlock, unload);

// Signatures of the two interrupt-level handlers, shared by the resident
// entry, the installer and the unloader.
constexpr uint8_t entry_signature[4] = {'V', 'D', 'R', 'E'};
constexpr uint8_t upcall_signature[4] = {'V', 'D', 'R', 'U'};
constexpr uint16_t entry_signature_offset = 0x18;
constexpr uint16_t entry_segment_const_offset = 0x1E;
constexpr uint16_t upcall_signature_offset = 0x03;
constexpr uint16_t upcall_segment_const_offset = 0x0B;
