// The lab PC's DOS prompt: a small command interpreter over the lab DOS's
// file services, with the commands a user needs to try a network drive --
// DIR, TYPE, COPY, MD, RD, CD, DEL, REN, ATTRIB, a drive change, MEM -- and
// VARDEL itself, run with its real command line. Paths are DOS paths on the
// lab PC's drives; a path that starts with HOST: names a file of the host
// machine (relative to the shell's host directory), which is how files get
// onto and off the lab PC.
//
// The look follows a DOS 5 console: the prompt shows the current drive and
// directory, listings and messages use DOS's wording.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lab/shell/console.h"
#include "lab/shell/dos_program.h"
#include "lab/shell/session.h"

struct ShellOptions {
    std::string host_dir = ".";       // where HOST: paths start
    uint32_t progress_min = 1u << 20; // COPY shows progress for files at least this long
};

// What a command works with.
struct ShellContext {
    Session& s;
    DosProgram& program;
    Console& out;
    ShellOptions opt;
};

using CommandArgs = std::vector<std::string>;
// A command prints its own messages and returns false when it failed.
using CommandFn = std::function<bool(ShellContext&, const CommandArgs&)>;

class Shell {
public:
    Shell(Session& s, DosProgram& program, Console& out, ShellOptions opt = {});
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Runs one command line. False when the command failed or is unknown.
    bool execute(const std::string& line);
    // "F:\DOCS>"
    std::string prompt() const;
    bool exit_requested() const { return exit_; }
    // ECHO OFF turns off showing each command after the prompt.
    bool echo_on() const { return echo_; }
    // Commands that failed so far.
    unsigned failures() const { return failures_; }
    ShellContext& context() { return ctx_; }

private:
    bool run_builtin(const std::string& verb, const CommandArgs& args);
    bool change_drive(const std::string& verb);

    ShellContext ctx_;
    std::map<std::string, CommandFn> commands_;
    bool exit_ = false;
    bool echo_ = true;
    unsigned failures_ = 0;
};

// The commands, one group per source file.
void register_dir_commands(std::map<std::string, CommandFn>& t);    // DIR
void register_file_commands(std::map<std::string, CommandFn>& t);   // TYPE DEL ERASE REN RENAME ATTRIB
void register_tree_commands(std::map<std::string, CommandFn>& t);   // MD MKDIR RD RMDIR CD CHDIR
void register_copy_command(std::map<std::string, CommandFn>& t);    // COPY
void register_system_commands(std::map<std::string, CommandFn>& t); // VARDEL MEM VER
