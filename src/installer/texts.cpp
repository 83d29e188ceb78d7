// The program's fixed texts; see texts.h.
#include "installer/texts.h"

// Holds the wording that the installing and unloading runs print. Each text is a single array
// joined at compile time: CRLF is a macro because only literals merge with their neighbours. DOS
// stops at the first "$", so that character cannot appear inside a text, and the zero byte the
// compiler appends behind it is not printed.
#define CRLF "\r\n"

// clang-format off: one text line per source line
extern const char msg_usage[] VARDEL_TEXT =
    "Vardel v0.8.2" CRLF "A network drive for DOS, running over raw ethernet" CRLF CRLF
    "Usage: vardel SRVMAC rdrv-ldrv [rdrv2-ldrv2 ...] [options]" CRLF "       vardel /u" CRLF CRLF "Options:" CRLF
    "  /p=XX   use packet driver at interrupt XX (autodetect otherwise)" CRLF "  /n      disable Vardel checksums" CRLF
    "  /q      quiet mode (print nothing if loaded/unloaded successfully)" CRLF
    "  /u      unload Vardel from memory" CRLF CRLF "Use '::' as SRVMAC for server auto-discovery." CRLF CRLF
    "Examples:  vardel 02:5a:3c:81:e7:4d C-F /q" CRLF "           vardel :: C-X D-Y E-Z /p=6F" CRLF "$";

extern const char msg_dos_version[] VARDEL_TEXT = "Unsupported DOS version! Vardel requires MS-DOS 5+." CRLF "$";
extern const char msg_redir_forbidden[] VARDEL_TEXT =
    "Redirector installation has been forbidden either by DOS or another process." CRLF "$";

extern const char msg_already_installed[] VARDEL_TEXT =
    "Vardel is already installed and cannot be loaded twice." CRLF "$";
extern const char msg_no_mux_id[] VARDEL_TEXT =
    "Failed to find an available INT 2F multiplex id." CRLF "You may have loaded too many TSRs already." CRLF "$";
extern const char msg_lastdrive[] VARDEL_TEXT =
    "Unable to activate the local drive mapping. You are either using an" CRLF
    "unsupported operating system, or your LASTDRIVE directive does not permit" CRLF
    "to define the requested drive letter (try LASTDRIVE=Z in your CONFIG.SYS)." CRLF "$";
extern const char msg_drive_in_use[] VARDEL_TEXT =
    "The requested local drive letter is already in use. Please choose another" CRLF "drive letter." CRLF "$";
extern const char msg_alloc_error[] VARDEL_TEXT = "Memory alloc error!" CRLF "$";
extern const char msg_relocation_failed[] VARDEL_TEXT = "DS/SS relocation failed." CRLF "$";
extern const char msg_pktdrv_failed[] VARDEL_TEXT = "Packet driver initialization failed." CRLF "$";
extern const char msg_no_server[] VARDEL_TEXT =
    "No Corvane server found on the LAN (not for requested drive at least)." CRLF "$";

// The report is composed of pieces: this one opens a bracket that msg_report_tail closes, and has
// no CRLF before its "$", so the next piece continues on the same line. The version is spelled out
// here and in msg_usage, so both must change together.
extern const char msg_report_head[] VARDEL_TEXT = "Vardel v0.8.2 installed (local MAC $";
extern const char msg_report_int[] VARDEL_TEXT = ", pktdrvr at INT $";
extern const char msg_report_tail[] VARDEL_TEXT = ")" CRLF "$";
extern const char msg_line_end[] VARDEL_TEXT = CRLF "$";

extern const char msg_not_loaded[] VARDEL_TEXT = "Vardel is not loaded, so it cannot be unloaded." CRLF "$";
// Printed when the handler at the INT 2Fh vector lacks entry_signature; restoring the saved vector
// then would cut the other program out of the chain.
extern const char msg_hooked[] VARDEL_TEXT =
    "Vardel cannot be unloaded because another TSR hooked its interrupt handler." CRLF "$";
// Covers a nonzero AX from the unload query, which comes before the vector is changed.
extern const char msg_tsr_silent[] VARDEL_TEXT = "Communication with the TSR failed." CRLF "$";
// opt_quiet suppresses this text, while the failure texts of unload_run print regardless.
extern const char msg_unloaded[] VARDEL_TEXT = "Vardel unloaded successfully." CRLF "$";
// clang-format on
