// 250 clients on one corvane over UDP on loopback, each with its own MAC and
// socket, at 20 % frame loss each way: mixed creates, writes, reads, renames
// and deletes. Afterwards every file is byte-exact and the server ran each
// query exactly once (lost replies were answered from the replay cache, not
// by running the query again).
#include <poll.h>

#include <random>
#include <thread>

#include "fixture.h"
#include "server/event_loop.h"
#include "server/link.h"

using namespace test;
using namespace corvane;

namespace {

constexpr int clients = 250;
constexpr int loss_percent = 20;
// Sends per query: more than the DOS side's five, so that at this loss no
// query of the run is given up (0.36^12 per query).
constexpr int sends_per_query = 12;
constexpr int wait_ms = 40;

// UDP to the server with loss injected in both directions; waits for the
// reply with the query's sequence number, sending again after each wait.
class LossyUdp : public Transport {
public:
    LossyUdp(uint16_t port, uint32_t seed) : rng_(seed)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(port);
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~LossyUdp() override { close(fd_); }
    bool exchange(const Bytes& frame, Bytes& reply) override
    {
        for (int attempt = 0; attempt < sends_per_query; ++attempt) {
            if (!lost()) sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to_), sizeof to_);
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
            for (;;) {
                int left = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                        .count());
                pollfd p{fd_, POLLIN, 0};
                if (left <= 0 || poll(&p, 1, left) <= 0) break;
                reply.resize(2048);
                ssize_t n = recv(fd_, reply.data(), reply.size(), 0);
                if (n < 60 || lost()) continue;
                reply.resize(static_cast<size_t>(n));
                if (reply[57] == frame[57]) return true; // older replies carry other numbers
            }
        }
        return false;
    }

private:
    bool lost() { return std::uniform_int_distribution<int>(0, 99)(rng_) < loss_percent; }
    int fd_;
    sockaddr_in to_{};
    std::mt19937 rng_;
};

std::string content_of(int k)
{
    std::string s(3000, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('A' + (i * 7 + static_cast<size_t>(k) * 13) % 26);
    return s;
}

struct Outcome {
    std::string failure; // empty when every step went as it should
    uint8_t queries = 0; // queries sent (the sequence number counts them)
};

// One client's session; every step must succeed the first time it is
// answered, which a query run twice would not (a second rename or delete
// finds no file, a second create empties what was written).
Outcome session(Transport& t, int k)
{
    MacAddr mac{0x02, 0x77, 0, 0, static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k)};
    DosClient d(t, mac, server_mac, drive_c);
    Outcome out;
    auto step = [&](uint16_t status, const std::string& what) {
        if (status != 0 && out.failure.empty()) out.failure = what + ": status " + std::to_string(status);
        return status == 0;
    };
    const std::string n = std::to_string(k);
    const std::string data = content_of(k);
    Opened o = d.create("\\C" + n + ".DAT");
    if (step(o.status, "create")) {
        for (uint32_t at = 0; at < data.size(); at += 1000) step(d.write(o.id, at, data.substr(at, 1000)), "write");
        step(d.close(o.id), "close");
    }
    step(d.rename("\\C" + n + ".DAT", "\\R" + n + ".DAT"), "rename");
    Opened r = d.open("\\R" + n + ".DAT", 0);
    if (step(r.status, "open")) {
        std::string back;
        for (uint32_t at = 0; at < data.size(); at += 1030) {
            Answer a = d.read(r.id, at, 1030);
            if (!step(a.got ? a.status : 0xFFFF, "read")) break;
            back.append(a.payload.begin(), a.payload.end());
        }
        if (back != data && out.failure.empty()) out.failure = "read back differs";
        step(d.close(r.id), "close");
    }
    Opened tmp = d.create("\\T" + n + ".TMP");
    if (step(tmp.status, "create tmp")) {
        step(d.write(tmp.id, 0, "scratch"), "write tmp");
        step(d.close(tmp.id), "close tmp");
    }
    step(d.del("\\T" + n + ".TMP"), "delete");
    out.queries = d.seq();
    return out;
}

class ManyClients : public ServerTest {};

TEST_F(ManyClients, TwoHundredFiftyClientsAtTwentyPercentLoss)
{
    std::string err;
    auto link = open_udp_link("127.0.0.1:0", err);
    ASSERT_TRUE(link) << err;
    uint16_t port = udp_link_port(*link);
    EventLoop loop(*srv, *link, {});
    std::thread server([&] { loop.run(); });
    std::vector<Outcome> outcomes(clients);
    std::vector<std::thread> threads;
    for (int k = 0; k < clients; ++k)
        threads.emplace_back([&, k] {
            LossyUdp t(port, 1000u + static_cast<uint32_t>(k));
            outcomes[k] = session(t, k);
        });
    for (auto& th : threads) th.join();
    loop.request_stop();
    server.join();

    uint64_t replays = 0;
    for (int k = 0; k < clients; ++k) {
        const std::string n = std::to_string(k);
        EXPECT_EQ(outcomes[k].failure, "") << "client " << k;
        EXPECT_EQ(dir.read("R" + n + ".DAT"), content_of(k)) << "client " << k;
        EXPECT_FALSE(dir.exists("C" + n + ".DAT"));
        EXPECT_FALSE(dir.exists("T" + n + ".TMP"));
        MacAddr mac{0x02, 0x77, 0, 0, static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k)};
        auto it = srv->clients().all().find(mac);
        ASSERT_NE(it, srv->clients().all().end()) << "client " << k;
        // Every query was answered, so each reached the server: run once.
        EXPECT_EQ(it->second.counters.queries, outcomes[k].queries) << "client " << k;
        replays += it->second.counters.replays;
    }
    EXPECT_GT(replays, 0u); // replies were lost and answered again
    EXPECT_EQ(srv->open_file_count(), 0u);
}

} // namespace
