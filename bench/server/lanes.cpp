// One share hung in the host, the others served: read queries per second on
// drive D by 16 stop-and-wait clients (1030-byte reads, each client its own
// MAC and socket), in one run, side by side:
//   one share   D alone on one server, frames handled on the loop's thread;
//   lanes       C and D, each on a lane of its own, nothing hung;
//   lanes, C hung  the same while a query on C stays stuck in the host;
//   one server, C hung  C and D on a single server (the layout before
//               lanes) while C hangs: what D's clients get then.
// Rounds alternate between the set-ups; medians of 3 rounds of 1 s.
// CLIENTS=n in the environment changes the number of clients.
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_frames.h"
#include "bench/server/bare_server.h"
#include "server/event_loop.h"
#include "server/lanes.h"
#include "server/link.h"
#include "server/server.h"
#include "wire/bytes.h"
#include "wire/dos_errors.h"
#include "wire/payloads.h"

namespace {

using Bytes = std::vector<uint8_t>;
using steady = std::chrono::steady_clock;

constexpr size_t file_size = 1 << 20;
constexpr uint16_t chunk = frame_max_payload;
const int clients = getenv("CLIENTS") ? atoi(getenv("CLIENTS")) : 16;
constexpr int rounds = 3;
constexpr auto round_time = std::chrono::milliseconds(1000);
constexpr uint8_t drive_c = 2, drive_d = 3;
const MacAddr server_mac = {0x02, 0, 0, 0, 0, 1};
const MacAddr hang_mac = {0x02, 0xBE, 0x4C, 0, 1, 0};

MacAddr client_mac(int i) { return {0x02, 0xBE, 0x4C, 0, 0, static_cast<uint8_t>(i + 1)}; }

std::string scratch_share(bool with_data)
{
    char tmpl[] = "/tmp/corvane-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    if (with_data) {
        std::vector<uint8_t> data(file_size, 0x5A);
        FILE* f = fopen((dir + "/DATA.BIN").c_str(), "wb");
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    return dir;
}

// A corvane set-up on UDP loopback, its loop in a thread of its own. A
// query for C:\HANG stays in the host until the set-up stops.
struct Setup {
    Setup(const std::vector<corvane::ShareSpec>& shares, bool lanes_wanted, bool hang_c)
    {
        corvane::ServerOptions opt;
        opt.own_mac = server_mac;
        std::shared_future<void> until = release_.get_future().share();
        opt.before_query = [until](const corvane::Query& q) {
            std::string path(q.payload, q.payload + q.payload_len);
            if (q.drive == drive_c && path == "\\HANG") until.wait();
        };
        std::string err;
        if (lanes_wanted) {
            lanes_ = corvane::create_lanes(shares, opt, err);
        } else {
            lanes_.servers.push_back(corvane::Server::create(shares, opt, err));
        }
        link_ = corvane::open_udp_link("127.0.0.1:0", err);
        if (lanes_.servers.empty() || !lanes_.servers[0] || !link_) {
            fprintf(stderr, "bench: %s\n", err.c_str());
            exit(1);
        }
        port = corvane::udp_link_port(*link_);
        std::vector<corvane::Server*> servers;
        for (auto& s : lanes_.servers) servers.push_back(s.get());
        corvane::LoopOptions lo;
        lo.stall_limit = std::chrono::milliseconds(200);
        loop_ = lanes_wanted ? std::make_unique<corvane::EventLoop>(servers, lanes_.lane_of, *link_, lo)
                             : std::make_unique<corvane::EventLoop>(*servers[0], *link_, lo);
        thread_ = std::thread([this] { loop_->run(); });
        if (hang_c) {
            hanger_ = std::thread([this] {
                sockaddr_in to = loopback(port);
                int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                std::string p = "\\HANG";
                Bytes r;
                exchange(fd, to, bench_query(server_mac, hang_mac, 1, drive_c, fn_mkdir, Bytes(p.begin(), p.end())), r,
                         60000);
                close(fd);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(400)); // past the stall limit
        }
    }
    ~Setup()
    {
        release_.set_value();
        if (hanger_.joinable()) hanger_.join();
        loop_->request_stop();
        thread_.join();
    }
    uint16_t port = 0;

private:
    std::promise<void> release_;
    corvane::Lanes lanes_;
    std::unique_ptr<corvane::Link> link_;
    std::unique_ptr<corvane::EventLoop> loop_;
    std::thread thread_, hanger_;
};

struct Rates {
    double answered = 0; // reads answered with data, per second
    double refused = 0;  // answered "drive not ready", per second
};

// Every client opens D:\DATA.BIN and reads through it for one round.
Rates round_on_d(uint16_t port)
{
    std::atomic<long> ok{0}, not_ready{0};
    std::vector<std::thread> ts;
    auto start = steady::now();
    for (int i = 0; i < clients; ++i) {
        ts.emplace_back([&, i] {
            sockaddr_in to = loopback(port);
            int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            MacAddr me = client_mac(i);
            uint8_t seq = 0;
            Bytes r;
            uint16_t id = 0;
            while (steady::now() - start < round_time) {
                if (!id) {
                    Bytes q = bench_query(server_mac, me, ++seq, drive_d, fn_open, bench_open_payload("\\DATA.BIN"));
                    if (exchange(fd, to, q, r, 1000) && le16(r.data() + frm_status) == 0)
                        id = le16(r.data() + frm_payload + open_rp_id);
                    else if (r.size() >= frame_header_len && le16(r.data() + frm_status) == err_drive_not_ready)
                        ++not_ready;
                    continue;
                }
                uint32_t pos = static_cast<uint32_t>((seq * chunk) % (file_size - chunk));
                Bytes q = bench_query(server_mac, me, ++seq, drive_d, fn_read, bench_read_payload(id, pos, chunk));
                if (!exchange(fd, to, q, r, 1000)) continue;
                if (le16(r.data() + frm_status) == 0)
                    ++ok;
                else if (le16(r.data() + frm_status) == err_drive_not_ready)
                    ++not_ready;
            }
            if (id) {
                std::vector<uint8_t> p(close_rq_len);
                put_le16(p.data() + close_rq_id, id);
                exchange(fd, to, bench_query(server_mac, me, ++seq, drive_d, fn_close, p), r, 1000);
            }
            close(fd);
        });
    }
    for (auto& t : ts) t.join();
    double secs = std::chrono::duration<double>(steady::now() - start).count();
    return {ok / secs, not_ready / secs};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    std::string c = scratch_share(false), d = scratch_share(true);
    const std::vector<corvane::ShareSpec> only_d = {{'D', d, true}};
    const std::vector<corvane::ShareSpec> both = {{'C', c, false}, {'D', d, true}};
    std::vector<double> single, lanes, lanes_hung, old_hung, old_refused;
    for (int i = 0; i < rounds; ++i) {
        {
            Setup s(only_d, false, false);
            single.push_back(round_on_d(s.port).answered);
        }
        {
            Setup s(both, true, false);
            lanes.push_back(round_on_d(s.port).answered);
        }
        {
            Setup s(both, true, true);
            lanes_hung.push_back(round_on_d(s.port).answered);
        }
        {
            Setup s(both, false, true);
            Rates r = round_on_d(s.port);
            old_hung.push_back(r.answered);
            old_refused.push_back(r.refused);
        }
    }
    double a = median(single), b = median(lanes), h = median(lanes_hung);
    printf("reads of %u bytes on D: by %d stop-and-wait clients over UDP loopback, median of %d rounds of %lld ms:\n",
           chunk, clients, rounds, static_cast<long long>(round_time.count()));
    printf("  one share, loop's thread:        %10.0f queries/s\n", a);
    printf("  lanes C and D, nothing hung:     %10.0f queries/s   (%.2f of one share)\n", b, b / a);
    printf("  lanes C and D, C hung:           %10.0f queries/s   (%.2f of nothing hung)\n", h, h / b);
    printf("  one server C and D, C hung:      %10.0f queries/s answered, %.0f/s \"drive not ready\"\n",
           median(old_hung), median(old_refused));
    return 0;
}
