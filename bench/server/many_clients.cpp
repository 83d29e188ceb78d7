// Many clients on one corvane: 250 clients, each with its own MAC and UDP
// socket, each doing stop-and-wait reads of 1030 bytes, against corvane's
// event loop and against a bare loop that does only what any server must
// (receive, pread, send), on the same machine in the same run. Rounds
// alternate between the two. All clients send their first query at the same
// moment; queries not answered within the retry time are sent again and
// counted. Prints both rates, the median of the per-pair ratios (a pair is
// two neighbouring rounds, so that load from elsewhere hits both alike), the
// latency percentiles, and each server thread's CPU time per query.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_frames.h"
#include "bench/server/bare_server.h"
#include "bench/server/bench_corvane.h"
#include "server/event_loop.h"
#include "server/link.h"
#include "server/server.h"
#include "wire/bytes.h"
#include "wire/frame.h"
#include "wire/payloads.h"

namespace {

using Bytes = std::vector<uint8_t>;
using steady = std::chrono::steady_clock;

constexpr int clients = 250;
constexpr int driver_threads = 4;
constexpr size_t file_size = 4 << 20;
constexpr uint16_t chunk = frame_max_payload;
constexpr int rounds = 9;
constexpr auto round_time = std::chrono::milliseconds(600);
constexpr auto retry_after = std::chrono::milliseconds(110); // the DOS side's longest wait per send
const MacAddr server_mac = {0x02, 0, 0, 0, 0, 1};

// The client number fills the last two bytes, so each client has its own MAC: client 249 ends in
// 00 F9. The high byte matters only from client 256 on.
MacAddr mac_of(int k) { return {0x02, 0xBE, 0x4C, 0x10, static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k)}; }

Bytes query(int k, uint8_t seq, uint8_t func, const Bytes& payload)
{
    // Drive 2 is C, counted from A as 0, the letter under which BenchCorvane shares its directory.
    return bench_query(server_mac, mac_of(k), seq, 2, func, payload);
}

Bytes read_query(int k, uint8_t seq, uint16_t id, uint32_t pos)
{
    return query(k, seq, fn_read, bench_read_payload(id, pos, chunk));
}

// Reads another thread's CPU clock, which runs from that thread's start, so callers subtract two
// readings. The thread must not have been joined yet.
double thread_cpu(std::thread& t)
{
    clockid_t id;
    timespec ts{};
    if (pthread_getcpuclockid(t.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// What one client keeps between queries and rounds. No lock guards it: the main thread uses it
// while no driver runs, and during a round only the driver that owns its index does.
struct ClientState {
    int fd = -1;
    uint16_t file_id = 0;
    uint8_t seq = 0;
    uint32_t pos = 0;
    // The last query sent, kept whole so that a retry repeats it byte for byte.
    Bytes frame;
    steady::time_point sent_at;
};

// Filled in three places: drive() counts replies, retries and latencies, run_round() adds up the
// drivers' parts and sets secs, and main() sets cpu.
struct RoundResult {
    double cpu = 0; // server thread CPU seconds in the round
    long answered = 0;
    long resent = 0;
    long first_lost = 0;
    double secs = 0;
    std::vector<double> latency_us;
};

void send_next(ClientState& c, int k, const sockaddr_in& to)
{
    c.frame = read_query(k, ++c.seq, c.file_id, c.pos);
    // The modulus keeps every read clear of the end of the file: the highest position is 4194304 -
    // 1030 - 1 = 4193273, and 1030 bytes from there still fit. A shorter reply would be dropped by
    // drive() as no answer.
    c.pos = (c.pos + chunk) % (file_size - chunk);
    c.sent_at = steady::now();
    sendto(c.fd, c.frame.data(), c.frame.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// One driver thread: its share of the clients, stop-and-wait each.
void drive(std::vector<ClientState>& all, int t, const sockaddr_in& to, steady::time_point until, RoundResult& out)
{
    int ep = epoll_create1(EPOLL_CLOEXEC);
    std::vector<int> mine;
    // Clients are dealt out in turn, so no index belongs to two drivers. With 250 clients and 4
    // drivers, the first two get 63 each and the other two 62.
    for (int k = t; k < clients; k += driver_threads) {
        mine.push_back(k);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = static_cast<uint32_t>(k);
        epoll_ctl(ep, EPOLL_CTL_ADD, all[k].fd, &ev);
    }
    // Marks clients whose opening query of this round is still open. Each driver has its own
    // vector, because vector<bool> packs several flags into one byte and threads could not share
    // it without a lock.
    std::vector<bool> first(clients, true);
    for (int k : mine) send_next(all[k], k, to);
    epoll_event evs[64];
    uint8_t buf[2048];
    auto last_scan = steady::now();
    while (steady::now() < until) {
        // The 10 ms limit lets the loop reach the retry scan and the deadline even when no reply
        // arrives.
        int n = epoll_wait(ep, evs, 64, 10);
        auto now = steady::now();
        for (int i = 0; i < n; ++i) {
            int k = static_cast<int>(evs[i].data.u32);
            ClientState& c = all[k];
            ssize_t got;
            while ((got = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
                // Skips replies that are not full size and late answers to an earlier query. If
                // query 7 was sent twice, its first reply moves the client on to 8, and the second
                // no longer matches.
                if (got != static_cast<ssize_t>(frame_header_len + chunk) || buf[frm_seq] != c.seq) continue;
                out.latency_us.push_back(std::chrono::duration<double, std::micro>(now - c.sent_at).count());
                ++out.answered;
                first[k] = false;
                send_next(c, k, to);
            }
        }
        // Looks for overdue queries at intervals of more than 10 ms, not after every wake-up, so a
        // retry goes out somewhat later than retry_after.
        if (now - last_scan > std::chrono::milliseconds(10)) {
            last_scan = now;
            for (int k : mine) {
                ClientState& c = all[k];
                if (now - c.sent_at < retry_after) continue;
                ++out.resent;
                // Clearing the flag counts a lost opening query once, however many retries it
                // needs.
                if (first[k]) {
                    ++out.first_lost;
                    first[k] = false;
                }
                // The wait starts again with this send, so the latency of a repeated query is
                // taken from its latest send. The sequence number stays the same, and a reply to
                // either copy is accepted.
                c.sent_at = now;
                sendto(c.fd, c.frame.data(), c.frame.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
        }
    }
    close(ep);
}

RoundResult run_round(std::vector<ClientState>& all, uint16_t port)
{
    sockaddr_in to = loopback(port);
    // Drain anything left from the previous round.
    uint8_t buf[2048];
    for (auto& c : all)
        while (recv(c.fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {}
    // Each driver writes to its own element, so the counts need no lock; they are added up only
    // after all drivers have been joined.
    std::vector<RoundResult> parts(driver_threads);
    auto start = steady::now();
    auto until = start + round_time;
    std::vector<std::thread> threads;
    // t is copied because the loop changes it while the threads run. The rest is captured by
    // reference and outlives them, as they are joined below.
    for (int t = 0; t < driver_threads; ++t) threads.emplace_back([&, t] { drive(all, t, to, until, parts[t]); });
    for (auto& th : threads) th.join();
    RoundResult r;
    // Measured after the joins, so the rate divides by the time really spent, not by the nominal
    // 600 ms.
    r.secs = std::chrono::duration<double>(steady::now() - start).count();
    for (auto& p : parts) {
        r.answered += p.answered;
        r.resent += p.resent;
        r.first_lost += p.first_lost;
        r.latency_us.insert(r.latency_us.end(), p.latency_us.begin(), p.latency_us.end());
    }
    return r;
}

// Reorders v, since nth_element puts only the wanted rank in its place, which is cheaper than a
// full sort. The index is rounded down: 0.99 of 1000 samples gives 989.
double percentile(std::vector<double>& v, double p)
{
    if (v.empty()) return 0;
    size_t i = static_cast<size_t>(p * (v.size() - 1));
    std::nth_element(v.begin(), v.begin() + i, v.end());
    return v[i];
}

// Opens DATA.BIN for client k through the protocol (stop-and-wait with
// retries); returns the file id.
uint16_t open_for(ClientState& c, int k, uint16_t port)
{
    sockaddr_in to = loopback(port);
    // Built once, so all attempts carry the same sequence number and a late reply to an earlier
    // attempt still counts.
    Bytes f = query(k, ++c.seq, fn_open, bench_open_payload("\\DATA.BIN"));
    for (int attempt = 0; attempt < 20; ++attempt) {
        sendto(c.fd, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd pf{c.fd, POLLIN, 0};
        if (poll(&pf, 1, 200) <= 0) continue;
        uint8_t buf[2048];
        ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        // Only a successful open of the expected length is taken; anything else uses up an
        // attempt. The id lies at payload offset 20, after the attribute, name, time, date and
        // size (1 + 11 + 2 + 2 + 4).
        if (n == static_cast<ssize_t>(frame_header_len + reply_len_open) && buf[frm_seq] == c.seq &&
            le16(buf + frm_status) == 0)
            return le16(buf + frm_payload + 20);
    }
    fprintf(stderr, "bench: open failed for client %d\n", k);
    exit(1);
}

} // namespace

int main()
{
    BenchCorvane corvane_side;
    std::string err;
    if (!corvane_side.start(file_size, server_mac, err)) {
        fprintf(stderr, "bench: %s\n", err.c_str());
        return 1;
    }
    const std::string& path = corvane_side.path;
    const uint16_t corvane_port = corvane_side.port;
    // Asks for a receive buffer sized for the same number of clients, so that the burst at the
    // start of a round does not overflow a smaller default.
    BareServer bare(path, chunk, static_cast<int>(corvane::receive_buffer_for(clients)));

    std::vector<ClientState> ours(clients), theirs(clients);
    for (int k = 0; k < clients; ++k) {
        ours[k].fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // These clients open nothing: the bare loop reads only the position from a query, so their
        // file_id stays 0.
        theirs[k].fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ours[k].file_id = open_for(ours[k], k, corvane_port);
    }
    std::vector<RoundResult> a, b;
    for (int i = 0; i < rounds; ++i) {
        // The clock is read just before and after corvane's own round, which keeps the time of
        // opening files and of the bare rounds out of the figure.
        double c0 = thread_cpu(corvane_side.thread);
        a.push_back(run_round(ours, corvane_port));
        a.back().cpu = thread_cpu(corvane_side.thread) - c0;
        c0 = thread_cpu(bare.thread());
        b.push_back(run_round(theirs, bare.port));
        b.back().cpu = thread_cpu(bare.thread()) - c0;
    }
    std::vector<double> pair_ratio;
    for (int i = 0; i < rounds; ++i) pair_ratio.push_back((a[i].answered / a[i].secs) / (b[i].answered / b[i].secs));
    std::sort(pair_ratio.begin(), pair_ratio.end());
    // Must follow the last thread_cpu() call, as it joins the event loop's thread.
    corvane_side.stop();

    // Takes the rate as the median of the rounds, but pools latencies, CPU time and replies over
    // all of them, so a round with more replies weighs more in those figures.
    auto summary = [](std::vector<RoundResult>& rs, double& qps, double& p50, double& p99, long& resent,
                      long& first_lost, double& cpu_us) {
        std::vector<double> rates, lat;
        resent = first_lost = 0;
        double cpu = 0;
        long answered = 0;
        for (auto& r : rs) {
            cpu += r.cpu;
            answered += r.answered;
            rates.push_back(r.answered / r.secs);
            lat.insert(lat.end(), r.latency_us.begin(), r.latency_us.end());
            resent += r.resent;
            first_lost += r.first_lost;
        }
        std::sort(rates.begin(), rates.end());
        qps = rates[rates.size() / 2];
        p50 = percentile(lat, 0.50);
        p99 = percentile(lat, 0.99);
        cpu_us = answered ? cpu * 1e6 / answered : 0;
    };
    double qa, a50, a99, qb, b50, b99, ca, cb;
    long ra, fa, rb, fb;
    summary(a, qa, a50, a99, ra, fa, ca);
    summary(b, qb, b50, b99, rb, fb, cb);
    printf("%d clients, stop-and-wait reads of %u bytes over UDP loopback, median of %d rounds of %lld ms:\n", clients,
           chunk, rounds, static_cast<long long>(round_time.count()));
    printf("  receive buffer granted to corvane: %zu bytes\n", corvane_side.receive_buffer);
    printf("                         queries/s    p50 us    p99 us   resent  first-lost  server CPU us/query\n");
    printf("  corvane:              %10.0f %9.0f %9.0f %8ld %8ld %12.2f\n", qa, a50, a99, ra, fa, ca);
    printf("  bare pread+sendto:    %10.0f %9.0f %9.0f %8ld %8ld %12.2f\n", qb, b50, b99, rb, fb, cb);
    // This is the middle of the nine sorted pair ratios, at index 4, and can differ from the
    // quotient of the two median rates printed above.
    printf("  ratio corvane / bare: %10.2f  (median of %d round pairs; goal: at least 0.9)\n",
           pair_ratio[pair_ratio.size() / 2], rounds);
    for (auto& c : ours) close(c.fd);
    for (auto& c : theirs) close(c.fd);
    return 0;
}
