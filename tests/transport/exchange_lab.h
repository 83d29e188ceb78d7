// Test bed for the query exchange: a lab PC whose DOS runs the native
// program far enough for the exchange to work (data area in place, the
// receive upcall bound to it, a packet driver handle open with rx_upcall as
// receiver, tx_frame's addresses, type and version filled, F: mapped to the
// server's C:), with the scripted responder as the server. Tests then call
// net_transact directly.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "lab/lab_pc.h"
#include "platform/host/code_image.h"
#include "platform/host/entries.h"
#include "platform/host/host_program.h"
#include "platform/platform.h"
#include "state/resident_block.h"
#include "transport/exchange.h"
#include "transport/far_helpers.h"
#include "transport/frame.h"

constexpr uint8_t drive_f = 5;
constexpr uint8_t server_drive_c = 2;

inline void open_exchange(LabPc& pc, bool checksums)
{
    ResidentBlock& b = rb();
    for (auto& d : b.unload.drive_map) d = drive_unmapped;
    b.unload.drive_map[drive_f] = server_drive_c;
    std::copy(pc.server.mac().begin(), pc.server.mac().end(), b.tx_frame + frm_dst);
    std::copy(pc.pd.mac().begin(), pc.pd.mac().end(), b.tx_frame + frm_src);
    b.tx_frame[frm_type] = frame_type_hi;
    b.tx_frame[frm_type + 1] = frame_type_lo;
    b.tx_frame[frm_ver] = checksums ? frame_version | frame_ver_csum_bit : frame_version;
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
    ASSERT_FALSE(r.flags & flag_cf) << "the lab packet driver refused the handle";
}

class ExchangeLab : public ::testing::Test {
protected:
    explicit ExchangeLab(bool checksums = true) : checksums_(checksums) {}
    void SetUp() override
    {
        proc = std::make_unique<HostProcess>(pc.dos);
        open_exchange(pc, checksums_);
    }
    void TearDown() override { proc.reset(); }

    ResidentBlock& b() { return rb(); }
    uint16_t transact(uint8_t func, uint16_t payload_len = 0, bool discovery = false)
    {
        return net_transact(func, drive_f, payload_len, reply, discovery);
    }
    Mac mac_at(const uint8_t* p) const
    {
        Mac m;
        std::copy(p, p + 6, m.begin());
        return m;
    }

    LabPc pc;
    std::unique_ptr<HostProcess> proc;
    ReplyRef reply{nullptr, 0xBEEF};

private:
    bool checksums_;
};
