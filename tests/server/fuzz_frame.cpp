// libFuzzer target for the frame parser and everything behind it: each input
// becomes one frame for a server on a scratch share. Built with clang only.
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "frame_soak.h"

namespace {

const MacAddr fuzz_server = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

corvane::Server& server()
{
    static std::unique_ptr<corvane::Server> s = [] {
        char tmpl[] = "/tmp/corvane-fuzz-XXXXXX";
        std::string dir = mkdtemp(tmpl);
        mkdir((dir + "/SUB").c_str(), 0755);
        corvane::ServerOptions opt;
        opt.own_mac = fuzz_server;
        opt.max_open_files = 32;
        std::string err;
        auto srv = corvane::Server::create({{'C', dir, false}}, opt, err);
        if (!srv) abort();
        return srv;
    }();
    return *s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> f = test::fuzz_frame(data, size, fuzz_server);
    std::string why;
    if (!test::soak_one(server(), f.data(), f.size(), corvane::Clock::now(), why)) abort();
    return 0;
}
