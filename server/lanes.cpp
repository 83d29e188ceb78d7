/*
 * Groups shares whose host directories overlap, creates a server per group and maps each drive to
 * its server's index. One server is first created for the whole set; it stays in use if a single
 * group results. Failure at either stage leaves the server list empty.
 */
#include "server/lanes.h"

#include <limits.h>
#include <stdlib.h>

#include <numeric>

namespace corvane {

namespace {

// The host directory as the kernel resolves it, with a trailing '/'.
std::string canonical_dir(const std::string& dir)
{
    char buf[PATH_MAX];
    // A path that realpath() cannot resolve is compared as given.
    std::string out = realpath(dir.c_str(), buf) ? buf : dir;
    // The slash confines prefix matches to whole names: /srv/a/ does not contain /srv/ab/.
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

bool overlap(const std::string& a, const std::string& b)
{
    return a.compare(0, b.size(), b) == 0 || b.compare(0, a.size(), a) == 0;
}

} // namespace

Lanes create_lanes(const std::vector<ShareSpec>& shares, ServerOptions opt, std::string& error)
{
    Lanes out;
    out.lane_of.fill(-1);
    // Every share checked at once, with the messages of a single server.
    std::unique_ptr<Server> all = Server::create(shares, opt, error);
    if (!all) return out;

    std::vector<std::string> dirs;
    for (const ShareSpec& s : shares) dirs.push_back(canonical_dir(s.host_dir));
    std::vector<size_t> group(shares.size());
    std::iota(group.begin(), group.end(), 0);
    auto root = [&](size_t i) {
        while (group[i] != i) i = group[i];
        return i;
    };
    // Overlap carries over: for /x/a/, /x/b/ and /x/, the third joins the first, then their root
    // joins the second, giving one group.
    for (size_t i = 0; i < shares.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (overlap(dirs[i], dirs[j])) group[root(i)] = root(j);

    std::vector<std::vector<ShareSpec>> lanes;
    std::vector<int> lane_of_group(shares.size(), -1);
    for (size_t i = 0; i < shares.size(); ++i) {
        size_t g = root(i);
        if (lane_of_group[g] < 0) {
            lane_of_group[g] = static_cast<int>(lanes.size());
            lanes.emplace_back();
        }
        lanes[lane_of_group[g]].push_back(shares[i]);
        // Drive C is entry 2.
        out.lane_of[dos_upper(shares[i].letter) - 'A'] = lane_of_group[g];
    }
    if (lanes.size() == 1) {
        out.servers.push_back(std::move(all));
        return out;
    }
    // The server for the whole set is gone before the separate ones open the same shares.
    all.reset();
    opt.pulse = std::make_shared<ClientPulse>(opt.max_clients * lanes.size(), opt.idle_timeout);
    for (const auto& group_shares : lanes) {
        out.servers.push_back(Server::create(group_shares, opt, error));
        if (!out.servers.back()) {
            out.servers.clear();
            return out;
        }
    }
    return out;
}

} // namespace corvane
