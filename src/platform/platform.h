// Every DOS, BIOS and packet-driver operation the rest of the program calls.
// Declarations only: src/platform/host/ implements them on the lab machine
// (native build), src/platform/dos/ on real-mode DOS. Nothing outside
// src/platform/ knows which of the two it is built for.
#pragma once
#include <stdint.h>

#include "state/far_ptr.h"

struct ResidentBlock;

// Register set for software-interrupt and packet-driver calls. Inputs are
// loaded from it, outputs stored back (flags included: CF is bit 0).
struct Regs {
    uint16_t ax, bx, cx, dx, si, di, bp, ds, es, flags;
};

// ---- The data area -------------------------------------------------------
// The current data segment seen as the resident block: before relocation the
// program's own data area, afterwards the 3500-byte DOS block; inside the two
// interrupt-level entry points, the block whose segment their constant holds.
ResidentBlock& rb();
uint16_t plat_data_segment();
// Copies the whole data area (variables and the stack in use) to offset 0 of
// segment seg and makes seg the data and stack segment, keeping SP and BP.
void plat_relocate(uint16_t seg);

// ---- The program's code --------------------------------------------------
uint16_t plat_code_segment();
uint16_t plat_redir_entry_offset(); // redir_entry in the code segment
uint16_t plat_rx_upcall_offset();   // rx_upcall in the code segment
// Bytes of resident code: from the image start (PSP + 100h) to resident_end.
uint16_t plat_resident_code_bytes();
// Far address at which DOS finds a "$"-terminated text the program prints:
// a fixed text of section "vardel_texts" (kept apart from the data area, so
// it stays valid when the data segment moves) or a text in the current data
// area or stack.
FarPtr plat_text_far(const char* text);

// ---- Far memory ----------------------------------------------------------
uint8_t far_peek8(FarPtr p);
uint16_t far_peek16(FarPtr p);
uint32_t far_peek32(FarPtr p);
void far_poke8(FarPtr p, uint8_t v);
void far_poke16(FarPtr p, uint16_t v);
void far_poke32(FarPtr p, uint32_t v);
// n bytes from src to dst, first byte first, each offset wrapping within its
// own segment (as a string move in real mode does).
void plat_far_move(FarPtr dst, FarPtr src, uint16_t n);

// ---- Interrupts and services ---------------------------------------------
void plat_int21(Regs& r);
void plat_int2f(Regs& r);
void plat_cli();
void plat_sti();
// Low byte of the BIOS timer tick count (0000:046C), read afresh each call.
uint8_t plat_tick();

// Far call into the packet driver through the block's pd_entry, entered the
// way a driver expects: flags pushed, interrupts disabled, far call.
void plat_pd_call(Regs& r);

// Ends the program: INT 21h AH=4Ch with the code. Does not return.
[[noreturn]] void plat_exit(uint8_t code);
// Terminate and stay resident: INT 21h AX=3100h, DX = paragraphs to keep.
[[noreturn]] void plat_keep(uint16_t paragraphs);
