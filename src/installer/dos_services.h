// The DOS services the installing and the unloading run call, by number:
// INT 21h functions (AH, or the whole AX where a subfunction belongs to the
// call) and the INT 2Fh calls that are not the system's own multiplex id.
// Header only, so the transient packet driver client can use it as well.
#pragma once
#include <stdint.h>

#include "redirector/subfn.h"

constexpr uint8_t int21_vector = 0x21;
constexpr uint8_t int2f_vector = 0x2F;

// INT 21h, AH.
constexpr uint8_t dos_fn_print = 0x09;         // DS:DX "$"-terminated text
constexpr uint8_t dos_fn_set_vector = 0x25;    // AL vector, DS:DX handler
constexpr uint8_t dos_fn_get_vector = 0x35;    // AL vector; ES:BX handler
constexpr uint8_t dos_fn_alloc = 0x48;         // BX paragraphs; AX segment, CF
constexpr uint8_t dos_fn_free = 0x49;          // ES segment
constexpr uint8_t dos_fn_resize = 0x4A;        // ES segment, BX paragraphs; CF
constexpr uint8_t dos_fn_keep = 0x31;          // AL exit code, DX paragraphs kept
constexpr uint8_t dos_fn_exit = 0x4C;          // AL exit code
constexpr uint8_t dos_fn_list_of_lists = 0x52; // ES:BX
constexpr uint8_t dos_fn_get_psp = 0x62;       // BX PSP segment

// INT 21h, AX.
constexpr uint16_t dos_ax_true_version = 0x3306;  // BL major; AL FFh = unsupported
constexpr uint16_t dos_ax_version = 0x3000;       // BH OEM number
constexpr uint16_t dos_ax_drdos_version = 0x4452; // CF clear only on OpenDOS / DR-DOS
constexpr uint16_t dos_ax_get_strategy = 0x5800;  // AX strategy
constexpr uint16_t dos_ax_set_strategy = 0x5801;  // BX strategy
constexpr uint16_t dos_ax_get_umb_link = 0x5802;  // AL 1 = UMBs linked into the chain
constexpr uint16_t dos_ax_set_umb_link = 0x5803;  // BX 1 = link, 0 = unlink
constexpr uint16_t dos_ax_sda_address = 0x5D06;   // DS:SI
constexpr uint16_t dos_ax_code_page = 0x6601;     // BX active code page, DX the system's; CF

constexpr uint8_t dos_version_unsupported = 0xFF; // AL after AX=3306h on DOS before 5

inline constexpr uint16_t dos_ax(uint8_t ah, uint8_t al = 0) { return static_cast<uint16_t>((ah << 8) | al); }

// INT 2Fh, AX: network redirector installation check; AX = 0001h on return
// (the whole register) forbids installing a redirector.
constexpr uint16_t redir_install_check = dos_ax(redir_ah, sub_install_check);
constexpr uint16_t redir_install_forbidden = 0x0001;
