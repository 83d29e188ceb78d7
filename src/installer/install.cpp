// Installation; see install.h. The steps run strictly in order: nothing
// outside the program changes before the block is allocated, the packet
// driver learns of the program only once the handlers are bound to the
// block, the CDS entries change only after the last check that can fail,
// and INT 2Fh is hooked last.
//
// The data area moves into the resident block in the middle (plat_relocate):
// from then on rb() is the block. After a failure behind the move the run
// moves back into its own data area before it releases the block, so it
// never touches the block's memory once DOS has it again.
#include "installer/install.h"

#include "installer/dos_services.h"
#include "installer/pktdrv.h"
#include "installer/support.h"
#include "installer/texts.h"
#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"
#include "transport/exchange.h"
#include "wire/bytes.h"
#include "wire/payloads.h"

namespace {

constexpr uint16_t report_buffer_len = 20;
constexpr uint8_t broadcast_byte = 0xFF;

bool drive_mapped(uint8_t d) { return rb().unload.drive_map[d] != drive_unmapped; }

void keep_prev_int2f()
{
    FarPtr prev = dos_get_vector(int2f_vector);
    rb().unload.prev_int2f_seg = prev.seg;
    rb().unload.prev_int2f_off = prev.off;
}

// Every mapped drive needs a CDS entry that no one uses yet; all are tested
// before any is changed. Returns the failure message, or null.
const char* check_drives()
{
    for (uint8_t d = 0; d < drive_count; ++d) {
        if (!drive_mapped(d)) continue;
        FarPtr cds = dos_cds_entry(d);
        if (far_is_null(cds)) return msg_lastdrive;
        if (far_peek16(far_add(cds, cds_flags)) != 0) return msg_drive_in_use;
    }
    return nullptr;
}

// Moves back into the program's own data area, then gives the block back.
int fail_after_move(const char* msg, uint16_t home, uint16_t block)
{
    dos_print(msg);
    plat_relocate(home);
    dos_free_block(block);
    return 1;
}

bool open_packet_driver(const Options& opt)
{
    bool no_checksum = (opt.flags & opt_no_checksum) != 0;
    rb().unload.pd_int = 0;
    if (opt.pd_int_req != 0) return pd_probe(static_cast<uint8_t>(opt.pd_int_req), no_checksum) == pd_ok;
    for (uint16_t n = pd_scan_first; n <= pd_scan_last; ++n)
        if (pd_probe(static_cast<uint8_t>(n), no_checksum) == pd_ok) return true;
    return false;
}

// DOS's active code page goes into the header of every query (frm_codepage,
// in the reserved bytes, which no query rewrites), so that the server names
// files in this machine's characters; 0 tells it nothing where DOS cannot
// say. A page chosen later (CHCP) is not followed: install again.
void put_code_page()
{
    Regs r{};
    r.ax = dos_ax_code_page;
    r.flags = flag_cf;
    plat_int21(r);
    put_le16(&rb().tx_frame[frm_codepage], (r.flags & flag_cf) ? 0 : r.bx);
}

uint8_t lowest_mapped_drive()
{
    uint8_t d = 0;
    while (d < drive_count - 1 && !drive_mapped(d)) ++d;
    return d;
}

// One disk-information query to the broadcast address; the first valid
// 6-byte reply names the server (net_transact copies its address).
bool discover_server()
{
    uint8_t* dst = &rb().tx_frame[frm_dst];
    for (uint16_t i = 0; i < frame_mac_len; ++i) dst[i] = broadcast_byte;
    ReplyRef reply{};
    return net_transact(fn_diskinfo, lowest_mapped_drive(), 0, reply, true) == reply_len_diskinfo;
}

void activate_drives()
{
    for (uint8_t d = 0; d < drive_count; ++d) {
        if (!drive_mapped(d)) continue;
        FarPtr cds = dos_cds_entry(d);
        far_poke16(far_add(cds, cds_flags), cds_flags_ours);
        far_poke8(far_add(cds, cds_path), static_cast<uint8_t>('A' + d));
        far_poke8(far_add(cds, cds_path + 1), ':');
        far_poke8(far_add(cds, cds_path + 2), '\\');
        far_poke8(far_add(cds, cds_path + 3), 0);
    }
}

// The PSP stays, the environment goes back to DOS.
void release_environment()
{
    Regs r{};
    r.ax = dos_ax(dos_fn_get_psp);
    plat_int21(r);
    uint16_t psp = r.bx;
    rb().unload.resident_psp = psp;
    dos_free_block(far_peek16(far_ptr(psp, psp_env_seg)));
}

void hook_int2f()
{
    plat_cli();
    dos_set_vector(int2f_vector, far_ptr(plat_code_segment(), plat_redir_entry_offset()));
    plat_sti();
}

// "$"-terminated MAC text of six bytes: upper-case digit pairs joined by ":".
void mac_text(char* out, const uint8_t* mac)
{
    for (uint16_t i = 0; i < frame_mac_len; ++i) {
        hex_byte_text(out + i * 3, mac[i]);
        out[i * 3 + 2] = (i + 1 < frame_mac_len) ? ':' : '$';
    }
}

void print_mac(char* buf, uint16_t field)
{
    mac_text(buf, &rb().tx_frame[field]);
    dos_print(buf);
}

// " X: -> [Y:] on " with the two drive letters, stored character by
// character (no constant text of the data area is read).
void print_mapping_head(char* buf, uint8_t local, uint8_t server)
{
    char* p = buf;
    *p++ = ' ';
    *p++ = static_cast<char>('A' + local);
    *p++ = ':';
    *p++ = ' ';
    *p++ = '-';
    *p++ = '>';
    *p++ = ' ';
    *p++ = '[';
    *p++ = static_cast<char>('A' + server);
    *p++ = ':';
    *p++ = ']';
    *p++ = ' ';
    *p++ = 'o';
    *p++ = 'n';
    *p++ = ' ';
    *p = '$';
    dos_print(buf);
}

} // namespace

uint16_t resident_keep_paragraphs()
{
    uint32_t bytes = static_cast<uint32_t>(plat_resident_code_bytes()) + psp_size + 15;
    return static_cast<uint16_t>(bytes >> 4);
}

void print_report()
{
    char buf[report_buffer_len];
    dos_print(msg_report_head);
    print_mac(buf, frm_src);
    dos_print(msg_report_int);
    hex_byte_text(buf, rb().unload.pd_int);
    buf[2] = '$';
    dos_print(buf);
    dos_print(msg_report_tail);
    for (uint8_t d = 0; d < drive_count; ++d) {
        if (!drive_mapped(d)) continue;
        print_mapping_head(buf, d, rb().unload.drive_map[d]);
        print_mac(buf, frm_dst);
        dos_print(msg_line_end);
    }
}

int install_run(const Options& opt)
{
    keep_prev_int2f();
    uint8_t found = 0;
    rb().mux_id = mux_scan(found);
    if (found) {
        dos_print(msg_already_installed);
        return 1;
    }
    if (rb().mux_id == 0) {
        dos_print(msg_no_mux_id);
        return 1;
    }
    if (const char* msg = check_drives()) {
        dos_print(msg);
        return 1;
    }
    uint16_t block = dos_alloc_high(resident_block_size);
    if (block == 0) {
        dos_print(msg_alloc_error);
        return 1;
    }
    uint16_t home = plat_data_segment();
    plat_relocate(block);
    if (bind_handlers() != 0) return fail_after_move(msg_relocation_failed, home, block);
    rb().sda_ptr = dos_sda_address();
    if (!open_packet_driver(opt)) return fail_after_move(msg_pktdrv_failed, home, block);
    pd_get_address(&rb().tx_frame[frm_src]);
    put_code_page();
    if ((opt.flags & opt_discover) && !discover_server()) {
        pd_release_type();
        return fail_after_move(msg_no_server, home, block);
    }
    activate_drives();
    if (!(opt.flags & opt_quiet)) print_report();
    release_environment();
    hook_int2f();
    plat_keep(resident_keep_paragraphs());
}
