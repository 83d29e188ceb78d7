// The command line: one pass over the arguments fills the Options record,
// the drive map of the resident block and the server's MAC address (straight
// into tx_frame's frm_dst, where every later query takes it from). Also the
// two hexadecimal text routines shared with the installation report.
#pragma once
#include <stdint.h>

// What to do and how; a record local to the main routine.
struct Options {
    int16_t argc;        // number of arguments, the program's name included
    char** argv;         // argv[0] is never examined
    uint16_t pd_int_req; // interrupt given with /p; 0 = search for a driver
    uint8_t flags;       // opt_ bits below
};

constexpr uint8_t opt_quiet = 0x01;       // /q
constexpr uint8_t opt_discover = 0x02;    // server address "::"
constexpr uint8_t opt_unload = 0x04;      // /u
constexpr uint8_t opt_no_checksum = 0x08; // /n

// Results of cmdline_parse. Every negative one leads to the usage text.
constexpr int16_t cmd_ok = 0;
constexpr int16_t cmd_bad_address = -1; // second/invalid address, bad /p length, /u with address or pair
constexpr int16_t cmd_bad_drive = -2;   // drive above Z:, local drive mapped twice
constexpr int16_t cmd_bad_form = -3;    // "/" alone, option not followed by end or "="
constexpr int16_t cmd_bad_value = -4;   // value where none belongs, /p missing, not hex, or 00
constexpr int16_t cmd_bad_option = -5;  // unknown option letter
constexpr int16_t cmd_incomplete = -6;  // install without address or without drive pair

// Walks argv[1..argc-1]; the first failing argument ends the walk. On a
// negative result whatever was written so far is abandoned.
int16_t cmdline_parse(Options& opt);

// "xx:xx:xx:xx:xx:xx" (17 characters, digits of either case) into 6 bytes,
// stored one by one as each pair is read. 0 on success, -1 otherwise.
int16_t mac_parse(uint8_t* out, const char* text);

// Value of the first two characters as hexadecimal digits (0..255), or -1.
// Stops at the first character that is not a digit, so a text shorter than
// two characters is never read beyond its NUL.
int16_t hex_pair_value(const char* text);

// Two upper-case hexadecimal digits of value and a NUL into out (3 bytes).
void hex_byte_text(char* out, uint8_t value);
