// VARDEL.COM runs exchange.S beside this file; this file is its model for the native build.
// The query exchange: net_transact completes the query the caller prepared
// in tx_frame, sends it through the packet driver and polls rx_state and the
// BIOS tick byte until a reply passes every test, sending again up to five
// times. Resident: every request handler and the installer's discovery
// query come through here.
//
// Time: an attempt lasts while the tick byte reads S (its value right after
// the send), S + 1 (a 16-bit sum, so after S = FFh only 0 can follow) or 0,
// that is until the second advance after the send (the third when the byte
// passes FFh to 00h on the way).
#include "transport/exchange.h"

#include "platform/platform.h"
#include "state/resident_block.h"
#include "transport/far_helpers.h"
#include "transport/frame_sum.h"
#include "transport/pd_functions.h"
#include "transport/rx_state.h"
#include "wire/bytes.h"
#include "wire/frame.h"

namespace {

bool attempt_goes_on(uint8_t s, uint8_t t) { return t == s || t == static_cast<uint16_t>(s + 1) || t == 0; }

void send_query(uint16_t total)
{
    Regs r{};
    r.ax = static_cast<uint16_t>(pd_fn_send_pkt << 8);
    FarPtr tx = block_far(rb().tx_frame);
    r.ds = tx.seg;
    r.si = tx.off;
    r.cx = total;
    plat_pd_call(r); // the driver's answer is not examined: a lost send shows as a time-out
}

// The tests on a received frame of n bytes, in their order. Passing the
// length test makes the reply's frm_len the frame's length (rx_state).
bool reply_acceptable(ResidentBlock& b, uint16_t n, bool discovery)
{
    const uint8_t* rx = b.rx_frame;
    const uint8_t* tx = b.tx_frame;
    if (n < frame_header_len) return false;
    for (uint16_t i = 0; i < frame_mac_len; ++i) {
        if (rx[frm_dst + i] != tx[frm_src + i]) return false;
        if (!discovery && rx[frm_src + i] != tx[frm_dst + i]) return false;
    }
    if (rx[frm_type] != frame_type_hi || rx[frm_type + 1] != frame_type_lo) return false;
    if (rx[frm_seq] != b.query_seq) return false;
    uint16_t len = le16(rx + frm_len);
    if (len > n || len < frame_header_len) return false;
    rx_state_store(static_cast<int16_t>(len));
    if (tx[frm_ver] & frame_ver_csum_bit) {
        uint16_t sum = frame_sum(rx + frame_csum_start, static_cast<uint16_t>(len - frame_csum_start));
        if (sum != le16(rx + frm_csum)) return false;
    }
    return true;
}

void complete_header(ResidentBlock& b, uint8_t func, uint8_t local_drive, uint16_t total)
{
    uint8_t* tx = b.tx_frame;
    put_le16(tx + frm_len, total);
    tx[frm_seq] = b.query_seq;
    tx[frm_drive] = b.unload.drive_map[local_drive];
    tx[frm_func] = func;
    if (tx[frm_ver] & frame_ver_csum_bit)
        put_le16(tx + frm_csum, frame_sum(tx + frame_csum_start, static_cast<uint16_t>(total - frame_csum_start)));
}

} // namespace

uint16_t net_transact(uint8_t func, uint8_t local_drive, uint16_t payload_len, ReplyRef& reply, bool discovery)
{
    if (payload_len > frame_max_payload) return net_too_long;
    ResidentBlock& b = rb();
    uint16_t total = static_cast<uint16_t>(payload_len + frame_header_len);
    b.query_seq = static_cast<uint8_t>(b.query_seq + 1);
    complete_header(b, func, local_drive, total);
    rx_state_store(0);

    for (uint8_t sends_left = net_sends_per_query; sends_left > 0; --sends_left) {
        send_query(total);
        uint8_t s = plat_tick();
        while (attempt_goes_on(s, plat_tick())) {
            int16_t n = rx_state_load();
            if (n < 1) continue;
            if (!reply_acceptable(b, static_cast<uint16_t>(n), discovery)) {
                rx_state_store(0);
                continue;
            }
            reply.payload = b.rx_frame + frm_payload;
            reply.status = le16(b.rx_frame + frm_status);
            if (discovery)
                for (uint16_t i = 0; i < frame_mac_len; ++i) b.tx_frame[frm_dst + i] = b.rx_frame[frm_src + i];
            return static_cast<uint16_t>(rx_state_load() - frame_header_len);
        }
    }
    return net_no_reply;
}
