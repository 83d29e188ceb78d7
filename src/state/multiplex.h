// The multiplex interrupt (INT 2Fh) as the system uses it: AH is a
// program's multiplex id, AL the function. The resident entry answers its
// own id, the installer and the unloader look for it among the ids C0h..FFh,
// and DOS's redirector calls come with AH = redir_ah.
#pragma once
#include <stdint.h>

constexpr uint8_t redir_ah = 0x11; // AH of every redirector request

// Multiplex ids searched for a resident copy or a free id.
constexpr uint8_t mux_first_id = 0xC0;
constexpr uint8_t mux_last_id = 0xFF;

// AL of the calls on the own id.
constexpr uint8_t mux_fn_check = 0x00;  // installation check
constexpr uint8_t mux_fn_unload = 0x01; // unload query (CX = mux_ident_1)

// AL after an installation check.
constexpr uint8_t mux_answer_free = 0x00;
constexpr uint8_t mux_answer_in_use = 0xFF;

// Identification values in BX and CX of the own id's answer, shared by the
// resident entry, the installer and the unloader.
constexpr uint16_t mux_ident_1 = 0x5644; // "VD"
constexpr uint16_t mux_ident_2 = 0x4C52; // "RL"
