// The query exchange: one query out, one matching reply in, up to five sends.
// net_transact is the one way to talk to the server; rx_upcall is the
// receiver the packet driver calls twice per arriving frame. They meet only
// through rx_state.
#pragma once
#include <stdint.h>

#include "state/far_ptr.h"

constexpr uint8_t net_sends_per_query = 5;
constexpr uint16_t net_no_reply = 0xFFFF;
constexpr uint16_t net_too_long = 0xFFFE; // never a payload length: those end at 1030

// Set by net_transact on an accepted reply, untouched otherwise. payload
// points at frm_payload inside rx_frame; status is the reply's frm_status.
// Both stay valid until the next net_transact.
struct ReplyRef {
    const uint8_t* payload;
    uint16_t status;
};

// Completes the query prepared in tx_frame (payload from offset 60), sends it
// and waits for the reply. Returns the reply's payload length (0 for a
// reply without payload), net_no_reply after five sends without an
// acceptable reply, or net_too_long (nothing sent, nothing changed) when the
// query would exceed 1090 bytes. With discovery set the
// reply's source is not tested and becomes the server address.
uint16_t net_transact(uint8_t func, uint8_t local_drive, uint16_t payload_len, ReplyRef& reply, bool discovery);

// The receiver's two calls. First call (AX = 0): frame of len bytes offered;
// returns where the driver is to copy it (rx_frame), or 0000:0000 to refuse.
// Second call (AX != 0): the copy is complete.
FarPtr rx_upcall_offer(uint16_t len);
void rx_upcall_done();
