// The receive side of the exchange: the two calls the packet driver makes
// for every arriving frame of the system's EtherType. The platform's
// rx_upcall entry (a few instructions with a fixed layout) loads the data
// segment and calls these. Resident, interrupt level: they touch nothing but
// rx_state and, by handing out its address, rx_frame.
#include "state/resident_block.h"
#include "transport/exchange.h"
#include "transport/far_helpers.h"
#include "transport/rx_state.h"

FarPtr rx_upcall_offer(uint16_t len)
{
    // A frame too long for the buffer, or a buffer that holds a complete
    // frame not yet released, is refused; the driver drops the frame.
    if (len > frame_max_len || rx_state_load() > 0) return far_ptr(0, 0);
    rx_state_store(static_cast<int16_t>(-static_cast<int16_t>(len)));
    return block_far(rb().rx_frame);
}

void rx_upcall_done()
{
    // -n becomes +n; 0 (the exchange restarted meanwhile) stays 0.
    rx_state_store(static_cast<int16_t>(-rx_state_load()));
}
