// The vardel-lab command line: what the lab PC is (DOS flavour, LASTDRIVE,
// packet driver interrupt, which build of VARDEL), what its network is like
// (frame loss and delay), which server it talks to (corvane in this process
// on a share, or a corvane elsewhere) and what to run (a prompt, commands,
// a script, the demo).
#pragma once
#include <string>
#include <vector>

#include "lab/shell/session.h"

enum class LabMode : uint8_t { prompt, commands, script, demo };

struct LabOptions {
    SessionOptions session;
    LabMode mode = LabMode::prompt;
    std::string commands;     // -c: "CMD; CMD"
    std::string script;       // a file of commands, one per line
    std::string program = ""; // "": the default; "native"; or a VARDEL.COM path
    std::string host_dir;     // --host-dir; empty: the current directory
    bool keep_demo_files = false;
    bool help = false;
};

extern const char* const lab_usage;

// Empty on success, else the message to print (exit code 2).
std::string parse_lab_options(const std::vector<std::string>& args, LabOptions& out);
