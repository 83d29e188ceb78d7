// The corvane command line: drives to share, one link, and the options of
// the server and its loop. Parsing is separate from main() so it can be
// tested; every mistake yields a message and, in main(), exit code 2.
#pragma once
#include <string>
#include <vector>

#include "server/server.h"
#include "server/share.h"

namespace corvane {

struct CliConfig {
    std::vector<ShareSpec> shares;
    ServerOptions server;
    bool mac_given = false;
    std::string iface;
    std::string udp;
    std::string user;
    bool trace = false;
    unsigned stats_seconds = 0;
    unsigned stall_ms = 1000; // 0: no watchdog
    bool help = false;
    bool version = false;
};

extern const char* const usage_text;

// Empty on success, else the message to print.
std::string parse_cli(const std::vector<std::string>& args, CliConfig& out);

// "C=/srv/dos", "D=/srv/cd:ro".
bool parse_share(const std::string& arg, ShareSpec& out);

} // namespace corvane
