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

extern const char msg_usage[] VARDEL_TEXT;

// Checks made by every run.
extern const char msg_dos_version[] VARDEL_TEXT;
extern const char msg_redir_forbidden[] VARDEL_TEXT;

// Installation failures, in the order of their checks.
extern const char msg_already_installed[] VARDEL_TEXT;
extern const char msg_no_mux_id[] VARDEL_TEXT;
extern const char msg_lastdrive[] VARDEL_TEXT;
extern const char msg_drive_in_use[] VARDEL_TEXT;
extern const char msg_alloc_error[] VARDEL_TEXT;
extern const char msg_relocation_failed[] VARDEL_TEXT;
extern const char msg_pktdrv_failed[] VARDEL_TEXT;
extern const char msg_no_server[] VARDEL_TEXT;

// Installation report pieces.
extern const char msg_report_head[] VARDEL_TEXT; // "Vardel v0.8.2 installed (local MAC "
extern const char msg_report_int[] VARDEL_TEXT;  // ", pktdrvr at INT "
extern const char msg_report_tail[] VARDEL_TEXT; // ")" CR LF
extern const char msg_line_end[] VARDEL_TEXT;    // CR LF

// Unload.
extern const char msg_not_loaded[] VARDEL_TEXT;
extern const char msg_hooked[] VARDEL_TEXT;
extern const char msg_tsr_silent[] VARDEL_TEXT;
extern const char msg_unloaded[] VARDEL_TEXT;
