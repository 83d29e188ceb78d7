// Read queries per second: corvane's event loop over UDP loopback against a
// bare loop that does only what any server must (receive the request, pread
// the bytes, sendto the reply), with the same request and reply sizes, on
// the same machine in the same run. Prints both rates and their ratio.
// Rounds alternate between the two so that load from elsewhere hits both.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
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
#include "wire/payloads.h"

namespace {

using Bytes = std::vector<uint8_t>;
using steady = std::chrono::steady_clock;

constexpr size_t file_size = 4 << 20;
constexpr uint16_t chunk = frame_max_payload; // 1030: the largest read a query asks for
constexpr int rounds = 3;
constexpr auto round_time = std::chrono::milliseconds(1000);
const MacAddr server_mac = {0x02, 0, 0, 0, 0, 1};
const MacAddr client_mac = {0x02, 0xBE, 0x4C, 0, 0, 1};

Bytes query(uint8_t seq, uint8_t func, const Bytes& payload)
{
    return bench_query(server_mac, client_mac, seq, 2, func, payload);
}

Bytes read_query(uint8_t seq, uint16_t id, uint32_t pos)
{
    return query(seq, fn_read, bench_read_payload(id, pos, chunk));
}

int udp_to(uint16_t port, sockaddr_in& to)
{
    to = loopback(port);
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

// Sequential 1030-byte reads through the file for one round; queries per second.
double client_round(uint16_t port, uint16_t file_id)
{
    sockaddr_in to;
    int fd = udp_to(port, to);
    Bytes r;
    uint32_t pos = 0;
    uint8_t seq = 0;
    long done = 0;
    auto start = steady::now();
    while (steady::now() - start < round_time) {
        if (!exchange(fd, to, read_query(++seq, file_id, pos), r) || r.size() != frame_header_len + chunk) {
            fprintf(stderr, "bench: bad or missing reply\n");
            exit(1);
        }
        pos = (pos + chunk) % (file_size - chunk);
        ++done;
    }
    double secs = std::chrono::duration<double>(steady::now() - start).count();
    close(fd);
    return done / secs;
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

    // Open the file once through the protocol.
    const Bytes open_payload = bench_open_payload("\\DATA.BIN");
    sockaddr_in to;
    int fd = udp_to(corvane_port, to);
    Bytes r;
    if (!exchange(fd, to, query(200, fn_open, open_payload), r) || r.size() != frame_header_len + reply_len_open ||
        le16(r.data() + frm_status) != 0) {
        fprintf(stderr, "bench: open failed\n");
        return 1;
    }
    uint16_t file_id = le16(r.data() + frm_payload + open_rp_id);
    close(fd);

    BareServer bare(path, chunk);
    std::vector<double> ours, theirs;
    for (int i = 0; i < rounds; ++i) {
        ours.push_back(client_round(corvane_port, file_id));
        theirs.push_back(client_round(bare.port, 0));
    }
    corvane_side.stop();
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    double a = ours[rounds / 2], b = theirs[rounds / 2];
    printf("read queries of %u bytes over UDP loopback, median of %d rounds of %lld ms:\n", chunk, rounds,
           static_cast<long long>(round_time.count()));
    printf("  corvane:               %10.0f queries/s\n", a);
    printf("  bare pread+sendto:     %10.0f queries/s\n", b);
    printf("  ratio corvane / bare:  %10.2f\n", a / b);
    return 0;
}
