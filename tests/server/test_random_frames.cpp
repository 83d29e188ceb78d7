// A seeded loop of random and corrupted frames: no frame may crash the
// server, produce a malformed reply, overflow its tables or touch anything
// outside the share.
#include <dirent.h>

#include "fixture.h"
#include "frame_soak.h"

using namespace test;
using namespace corvane;

namespace {

size_t entries_in(const std::string& path)
{
    size_t n = 0;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
        closedir(d);
    }
    return n;
}

TEST(RandomFrames, SeededLoop)
{
    TempDir outer;
    std::string share = outer.at("share");
    ::mkdir(share.c_str(), 0755);
    ::mkdir(outer.at("share/SUB").c_str(), 0755);
    std::ofstream(outer.at("share/A.TXT")) << "some text";
    std::ofstream(outer.at("outside.txt")) << "keep";
    ServerOptions opt;
    opt.own_mac = server_mac;
    opt.max_open_files = 16;
    std::string err;
    auto srv = Server::create({{'C', share, false}}, opt, err);
    ASSERT_TRUE(srv) << err;

    std::mt19937 rng(20261222);
    auto now = Clock::now();
    constexpr int frames = 60000;
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> f = random_frame(rng, server_mac);
        std::string why;
        ASSERT_TRUE(soak_one(*srv, f.data(), f.size(), now, why)) << why << " at frame " << i;
        ASSERT_LE(srv->open_file_count(), opt.max_open_files);
        now += std::chrono::milliseconds(10);
        if (i % 1000 == 0) srv->expire_idle(now);
    }
    EXPECT_GT(srv->counters().replies, frames / 10u); // the generator reaches the operations
    EXPECT_EQ(entries_in(outer.path), 2u);            // share/ and outside.txt only
    EXPECT_EQ(outer.read("outside.txt"), "keep");
}

} // namespace
