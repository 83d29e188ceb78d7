// Texts and names the shell commands share: DOS's messages for its error
// codes, DOS's date, time and number formats, and the two kinds of path
// the shell takes (DOS paths on the lab PC, HOST: paths on the host).
#pragma once
#include <cstdint>
#include <string>

#include "lab/shell/host_paths.h"
#include "lab/shell/shell.h"

// "File not found", "Access denied", ...; "Error N" for codes without a text.
std::string dos_error_text(uint16_t code);
// Prints the message of a failed DOS call and returns false.
bool fail(ShellContext& c, uint16_t code);
bool fail(ShellContext& c, const std::string& message);

// DOS packed date and time as DIR shows them: "12-22-26", " 2:05p".
std::string dos_date_text(uint16_t date);
std::string dos_time_text(uint16_t time);
// 1234567 -> "1,234,567".
std::string grouped(uint64_t n);

std::string upper(std::string s);
bool has_wildcards(const std::string& s);

// HOST:name -> a host path beneath the shell's host directory (see
// host_paths.h), or why not.
bool is_host_path(const std::string& s);
HostPath host_path(const ShellContext& c, const std::string& s);

// Splits a DOS path after its last '\' or the drive's ':'. "F:\A\B.TXT" ->
// {"F:\A\", "B.TXT"}; "F:B.TXT" -> {"F:", "B.TXT"}.
struct DosSplit {
    std::string dir, name;
};
DosSplit split_dos_path(const std::string& path);
// The drive a DOS path names (0 = A:), or the current drive.
uint8_t dos_drive_of(ShellContext& c, const std::string& path);
uint8_t current_drive(ShellContext& c);
// A drive whose CDS carries the network flag.
bool is_network_drive(ShellContext& c, uint8_t drive);
// The lab models no files on its local disks: says so for a local drive and
// returns false; true for any other drive.
bool check_not_local(ShellContext& c, uint8_t drive);
