// The program's fixed texts: the usage text, every failure and success
// message, and the constant pieces of the installation report. Each is
// "$"-terminated for the DOS print-string service, with CR LF after every
// line.
//
// They are printed also after the data area has moved into the resident
// block, so they are kept apart from the data area: every text is placed in
// the section "vardel_texts", which the real-mode link puts into the
// transient code area, and nothing reads them but DOS, through dos_print
// (plat_text_far tells where DOS finds them).
#pragma once

#define VARDEL_TEXT __attribute__((section("vardel_texts")))

extern const char msg_usage[];

// Checks made by every run.
extern const char msg_dos_version[];
extern const char msg_redir_forbidden[];

// Installation failures, in the order of their checks.
extern const char msg_already_installed[];
extern const char msg_no_mux_id[];
extern const char msg_lastdrive[];
extern const char msg_drive_in_use[];
extern const char msg_alloc_error[];
extern const char msg_relocation_failed[];
extern const char msg_pktdrv_failed[];
extern const char msg_no_server[];

// Installation report pieces.
extern const char msg_report_head[];   // "Vardel v0.8.2 installed (local MAC "
extern const char msg_report_int[];    // ", pktdrvr at INT "
extern const char msg_report_tail[];   // ")" CR LF
extern const char msg_line_end[];      // CR LF

// Unload.
extern const char msg_not_loaded[];
extern const char msg_hooked[];
extern const char msg_tsr_silent[];
extern const char msg_unloaded[];
