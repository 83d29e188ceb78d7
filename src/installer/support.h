// Routines that the installing and the unloading run share: the multiplex
// scan, the CDS lookup, the SDA address, DOS memory, binding the two
// interrupt-level handlers to the resident block, interrupt vectors and
// printing. All transient: DOS takes them back when the program stays.
#pragma once
#include <stdint.h>

#include "state/far_ptr.h"
#include "state/multiplex.h"

// Allocation strategy "last fit": the highest-addressed block large enough.
constexpr uint16_t dos_strategy_last_fit = 2;
constexpr uint16_t dos_strategy_first_fit = 0;
constexpr uint16_t dos_strategy_upper_only = 0x40; // added to a fit: the UMBs only
constexpr uint16_t conventional_top = 0xA000;      // first segment above conventional memory

// Prints a "$"-terminated text through INT 21h AH=09h: one of the fixed
// texts of texts.h, or a text in the current data area or on the stack
// (the report's composed pieces). plat_text_far says where DOS finds it.
void dos_print(const char* text);

// Tries ids C0h..FFh. Returns the id of a resident copy of this system with
// found = 1, else the highest free id (or 0 when none is free) with
// found = 0.
uint8_t mux_scan(uint8_t& found);

// CDS entry of a local drive (0 = A:), or null when DOS has no CDS array or
// LASTDRIVE does not reach the drive. Reads the list of lists once per run
// and keeps cds_state, cds_base and lastdrive_count in the block.
FarPtr dos_cds_entry(uint16_t drive);

// INT 21h AX=5D06h: the swappable data area.
FarPtr dos_sda_address();

// A DOS block of bytes (rounded up to paragraphs) taken with the last-fit
// strategy; the previous strategy is restored. Its segment, or 0.
// A program that was itself loaded into upper memory (its segment at or
// above conventional_top) keeps the block out of conventional memory: with
// the UMBs linked in it takes the last fit in upper memory; when no UMB has
// that room beside the program, the program gives its own data area (the
// end of its block, in upper memory) back to DOS and takes it again as the
// block, so that the copy into the block is a copy onto itself; only when
// that fails too does the block come from conventional memory. The link
// state is restored as well as the strategy.
uint16_t dos_alloc_high(uint16_t bytes);

// INT 21h AH=49h; the result is not looked at.
void dos_free_block(uint16_t seg);

// Writes the current data segment (the resident block) into the segment
// constants of redir_entry and rx_upcall after checking their signatures.
// 0, or -1 at the first signature that does not match.
int16_t bind_handlers();

// Whether the 4 bytes 18h past entry are entry_signature.
bool entry_signature_at(FarPtr entry);

// INT 21h AH=35h / AH=25h.
FarPtr dos_get_vector(uint8_t n);
void dos_set_vector(uint8_t n, FarPtr handler);
