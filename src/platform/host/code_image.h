// The native program's code image in lab memory, from PSP:0100h: the two
// interrupt-level entry points (small byte images carrying their signatures
// and segment constants at the fixed offsets, so that bind_handlers and the
// unloader find what they would in the real program), the rest of the
// resident code area, and behind it the transient area, where texts DOS
// prints are placed. The data area follows, paragraph-aligned.
#pragma once
#include <cstdint>

#include "lab/machine.h"
#include "state/resident_block.h"

// Resident code size of the program (from PSP:0100h to resident_end). The
// native build has no machine code of its own, so it uses the size of the
// real program's resident part.
constexpr uint16_t host_resident_code_bytes = 3648;
// Transient code area behind it; the native build keeps printed texts here.
constexpr uint16_t host_transient_bytes = 0x1000;
constexpr uint16_t host_image_start = 0x0100;
constexpr uint16_t host_text_area = host_image_start + host_resident_code_bytes;
// The data area's segment relative to the PSP, and the paragraphs the whole
// program needs (PSP, code, data area).
constexpr uint16_t host_data_para_offset = (host_text_area + host_transient_bytes + 15) / 16;
constexpr uint16_t host_program_paras = host_data_para_offset + resident_block_paras;

// Writes the code image into the block of PSP psp and routes control that
// reaches the two entry points to host_redir_entry and host_rx_upcall.
void host_place_image(Machine& m, uint16_t psp);
// Stops routing the entry points (the program's memory was given back).
void host_remove_image(Machine& m, uint16_t psp);
