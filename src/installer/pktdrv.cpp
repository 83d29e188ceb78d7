// The packet driver client; see pktdrv.h. The signature is compared as two
// 32-bit words built at compile time, so the probe reads no constant data
// of its own: the real-mode build may keep this transient code anywhere.
#include "installer/pktdrv.h"

#include "installer/dos_services.h"
#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"
#include "transport/far_helpers.h"
#include "wire/frame.h"

namespace {

constexpr uint32_t text_word(const char* t)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) |
        (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8) |
        (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16) |
        (static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24);
}

// "PKT DRVR", upper case, with the blank; the NUL after it is not compared.
constexpr uint32_t pd_signature_lo = text_word("PKT ");
constexpr uint32_t pd_signature_hi = text_word("DRVR");

FarPtr ivt_vector(uint8_t n)
{
    FarPtr slot = far_ptr(0, static_cast<uint16_t>(n * ivt_entry_size));
    return far_ptr(far_peek16(far_add(slot, 2)), far_peek16(slot));
}

bool has_signature(FarPtr handler)
{
    FarPtr sig = far_add(handler, pd_signature_offset);
    return far_peek32(sig) == pd_signature_lo && far_peek32(far_add(sig, 4)) == pd_signature_hi;
}

// INT 21h AH=35h: the vector as DOS reports it (ES:BX).
FarPtr dos_vector(uint8_t n)
{
    Regs r{};
    r.ax = dos_ax(dos_fn_get_vector, n);
    plat_int21(r);
    return far_ptr(r.es, r.bx);
}

} // namespace

uint16_t pd_probe(uint8_t int_no, bool no_checksum)
{
    FarPtr handler = ivt_vector(int_no);
    uint8_t* tx = rb().tx_frame;
    tx[frm_type] = frame_type_hi;
    tx[frm_type + 1] = frame_type_lo;
    tx[frm_ver] = no_checksum ? frame_version : static_cast<uint8_t>(frame_version | frame_ver_csum_bit);
    if (!has_signature(handler)) return pd_failed;
    rb().unload.pd_int = int_no;
    rb().pd_entry = dos_vector(int_no);
    return pd_access_type();
}

uint16_t pd_access_type()
{
    FarPtr type = block_far(&rb().tx_frame[frm_type]);
    Regs r{};
    r.ax = static_cast<uint16_t>((pd_fn_access_type << 8) | pd_class_dix);
    r.bx = pd_type_any;
    r.dx = pd_interface_number;
    r.cx = pd_type_len;
    r.ds = type.seg;
    r.si = type.off;
    r.es = plat_code_segment();
    r.di = plat_rx_upcall_offset();
    plat_pd_call(r);
    if (r.flags & flag_cf) return pd_failed;
    rb().unload.pd_handle = r.ax;
    return pd_ok;
}

void pd_get_address(uint8_t* buf)
{
    FarPtr out = block_far(buf);
    Regs r{};
    r.ax = static_cast<uint16_t>(pd_fn_get_address << 8);
    r.bx = rb().unload.pd_handle;
    r.es = out.seg;
    r.di = out.off;
    r.cx = frame_mac_len;
    plat_pd_call(r);
}

void pd_release_type()
{
    Regs r{};
    r.ax = static_cast<uint16_t>(pd_fn_release_type << 8);
    r.bx = rb().unload.pd_handle;
    plat_pd_call(r);
}
