// The exchange's state as the installer leaves it, made directly in the
// resident block of a lab PC's running native program: F: mapped to the
// server's C:, tx_frame's addresses, type and version filled, the receive
// upcall bound to the block and a packet driver handle open with rx_upcall
// as receiver. Shared by the exchange tests and the receive-path fuzz run.
#pragma once
#include <algorithm>

#include "lab/lab_pc.h"
#include "platform/platform.h"
#include "state/resident_block.h"
#include "tests/tx_header.h"
#include "transport/far_helpers.h"
#include "wire/frame.h"

constexpr uint8_t drive_f = 5;
constexpr uint8_t server_drive_c = 2;

// False when the lab packet driver refused the handle.
inline bool open_exchange(LabPc& pc, bool checksums)
{
    ResidentBlock& b = rb();
    for (auto& d : b.unload.drive_map) d = drive_unmapped;
    b.unload.drive_map[drive_f] = server_drive_c;
    fill_tx_header(b.tx_frame, pc.server.mac(), pc.pd.mac(), checksums);
    b.pd_entry = pc.pd.entry();
    // bind_handlers' part for the upcall, then access_type naming it.
    FarPtr upcall{plat_rx_upcall_offset(), plat_code_segment()};
    far_poke16(far_add(upcall, upcall_segment_const_offset), plat_data_segment());
    Regs r{};
    r.ax = 0x0201;
    r.bx = 0xFFFF;
    FarPtr type = block_far(b.tx_frame + frm_type);
    r.ds = type.seg;
    r.si = type.off;
    r.cx = 2;
    r.es = upcall.seg;
    r.di = upcall.off;
    plat_pd_call(r);
    return !(r.flags & flag_cf);
}
