// The transient half of the real-mode platform: facts about the program's
// code that the installer needs, where DOS finds a printed text, and the C++
// side of the start-up (the command tail split into arguments for the main
// routine). DOS takes all of it back when the program stays resident.
#include <stdint.h>

#include "installer/main.h"
#include "platform/platform.h"
#include "state/dos_layout.h"

// Symbols of the entry code and the linker script; only their addresses
// matter (offsets in the code segment).
extern "C" {
extern const char redir_entry[];
extern const char rx_upcall[];
extern const char resident_end[];
extern const char vardel_texts_start[];
extern const char vardel_texts_end[];
}

namespace {

constexpr uint16_t image_start = psp_size; // a .COM image begins at PSP:0100h
constexpr uint16_t cmd_tail_max = 127;     // the tail's length byte, at most
constexpr uint8_t cmd_tail_end = 0x0D;     // CR after the tail
constexpr int max_args = 32;

uint16_t code_offset(const char* sym) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(sym)); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

} // namespace

uint16_t plat_code_segment()
{
    uint16_t cs;
    // clang-format off
    asm volatile("movw %%cs, %0" : "=r"(cs));
    // clang-format on
    return cs;
}

uint16_t plat_redir_entry_offset() { return code_offset(redir_entry); }
uint16_t plat_rx_upcall_offset() { return code_offset(rx_upcall); }
uint16_t plat_resident_code_bytes() { return static_cast<uint16_t>(code_offset(resident_end) - image_start); }

// The fixed texts are linked into the code area, behind the data area's
// whole range (the linker script checks that), so an address inside their
// range can only be one of them.
FarPtr plat_text_far(const char* text)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(text);
    bool fixed =
        a >= reinterpret_cast<uintptr_t>(vardel_texts_start) && a < reinterpret_cast<uintptr_t>(vardel_texts_end);
    return far_ptr(fixed ? plat_code_segment() : plat_data_segment(), static_cast<uint16_t>(a));
}

// Entered from the start-up code on the start-up stack. The tail is copied
// from the PSP into a buffer on this stack (which travels with the data area
// when it moves), split at blanks, and handed to the main routine.
extern "C" [[noreturn]] void dos_start()
{
    char tail[cmd_tail_max + 2];
    char* argv[max_args + 1];
    FarPtr src = far_ptr(plat_code_segment(), psp_cmd_tail);
    uint16_t len = far_peek8(src);
    if (len > cmd_tail_max) len = cmd_tail_max;
    uint16_t n = 0;
    for (; n < len; ++n) {
        char c = static_cast<char>(far_peek8(far_add(src, static_cast<uint16_t>(1 + n))));
        if (c == cmd_tail_end) break;
        tail[n + 1] = c;
    }
    tail[0] = '\0'; // argv[0]: the program's name is not in the tail
    tail[n + 1] = '\0';
    int argc = 1;
    argv[0] = tail;
    for (uint16_t i = 1; i <= n && argc < max_args;) {
        while (i <= n && is_blank(tail[i])) tail[i++] = '\0';
        if (i > n) break;
        argv[argc++] = &tail[i];
        while (i <= n && !is_blank(tail[i])) ++i;
    }
    argv[argc] = nullptr;
    plat_exit(static_cast<uint8_t>(vardel_main(argc, argv)));
}
