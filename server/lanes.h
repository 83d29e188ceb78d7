// corvane serves each group of shares with a Server of its own, run on a
// thread of its own by the event loop, so that a share whose host calls hang
// (a stale network mount) stops only its own drives: the loop answers the
// queries for those drives "drive not ready" meanwhile and the other shares
// are served as before. Shares whose host directories overlap (the same
// directory, or one inside the other) share a server, so that their open
// files, locks and sharing modes stay one table.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "server/server.h"

namespace corvane {

struct Lanes {
    std::vector<std::unique_ptr<Server>> servers;
    std::array<int, drive_count> lane_of; // server index per drive, -1 for none
};

// One server for all shares when they form one group (nothing shared with
// other lanes then); otherwise one per group, following one ClientPulse.
// Null servers and `error` set as Server::create does.
Lanes create_lanes(const std::vector<ShareSpec>& shares, ServerOptions opt, std::string& error);

} // namespace corvane
