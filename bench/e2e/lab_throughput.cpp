// How close the lab PC's reads come to what a stop-and-wait protocol allows.
//
// One query is answered before the next goes out, and a read reply carries
// at most 1030 bytes, so no client can read faster than 1030 bytes per
// round trip. The round trip is measured here, against the same corvane
// process, by a bare client: a UDP socket that sends full-size read queries
// for the file the lab PC opened (from the lab PC's MAC, so corvane serves
// them) and spins for each reply. Then the lab PC reads the same 1 MB file
// through DOS, the redirector and its packet driver, and the two rates are
// printed side by side, for the native build and for the real VARDEL.COM
// under the CPU emulator (whose guest instructions per byte are counted in
// a second read).
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_frames.h"
#include "corvane_process.h"
#include "installer/main.h"
#include "lab/com_loader.h"
#include "lab/cpu_runner.h"
#include "lab/shell/session.h"
#include "platform/host/host_program.h"
#include "wire/bytes.h"
#include "wire/payloads.h"
#include "state/dos_layout.h"
#include "wire/frame.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t file_bytes = 1u << 20;
constexpr uint16_t dos_read_piece = 0x8000;
constexpr int round_trips = 3000;
constexpr double reply_wait_s = 1.0;
constexpr uint8_t open_read = 0x00;
constexpr uint8_t server_drive_c = 2;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Scratch {
    std::string root;
    Scratch()
    {
        char t[] = "/tmp/vardel-bench-XXXXXX";
        root = mkdtemp(t) ? t : "/tmp";
    }
    ~Scratch() { (void)!system(("rm -rf " + root).c_str()); }
};

// A lab PC on the server, VARDEL installed, the file open on F:.
struct LabPcRun {
    std::unique_ptr<Session> s;
    std::shared_ptr<CpuRunner> cpu;
    uint16_t handle = 0;
};

bool install(LabPcRun& pc, const std::string& server, bool emulated, const std::vector<uint8_t>& com)
{
    SessionOptions o;
    o.server = ServerKind::udp;
    o.server_addr = server;
    std::string err;
    pc.s = Session::open(o, err);
    if (!pc.s) {
        fprintf(stderr, "bench: %s\n", err.c_str());
        return false;
    }
    int rc;
    if (emulated) {
        pc.cpu = CpuRunner::attach_to(pc.s->machine);
        rc = com_run_program(pc.s->dos, *pc.cpu, com, " :: C-F /q").exit_code;
    } else {
        rc = host_run_program(pc.s->dos, " :: C-F /q", vardel_main).exit_code;
    }
    if (rc != 0 || pc.s->files.open("F:\\ONE.BIN", open_read, pc.handle) != 0) {
        fprintf(stderr, "bench: VARDEL did not install or the file did not open\n");
        return false;
    }
    return true;
}

double lab_read_seconds(LabPcRun& pc)
{
    uint32_t at = 0;
    pc.s->files.seek(pc.handle, SeekFrom::start, 0, at);
    std::vector<uint8_t> data;
    size_t got = 0;
    Clock::time_point t0 = Clock::now();
    while (got < file_bytes) {
        if (pc.s->files.read(pc.handle, dos_read_piece, data) != 0 || data.empty()) return -1;
        got += data.size();
    }
    return seconds_since(t0);
}

// Median round trip of full-size read queries from a bare UDP client that
// speaks for the lab PC's MAC and its open file.
double bare_round_trip(const std::string& server, const MacAddr& client, uint16_t file_id)
{
    std::string host = server.substr(0, server.rfind(':')), port = server.substr(server.rfind(':') + 1);
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0) return -1;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    connect(fd, res->ai_addr, res->ai_addrlen);
    freeaddrinfo(res);

    std::vector<uint8_t> q =
        bench_query(lab_default_server_mac, client, 0, server_drive_c, fn_read, std::vector<uint8_t>(read_rq_len, 0));
    std::vector<uint8_t> reply(2048);
    put_le16(q.data() + frame_header_len + read_rq_id, file_id);
    put_le16(q.data() + frame_header_len + read_rq_count, frame_max_payload);
    std::vector<double> rtts;
    for (int i = 0; i < round_trips; ++i) {
        uint32_t pos = static_cast<uint32_t>((i * frame_max_payload) % (file_bytes - frame_max_payload));
        put_le32(q.data() + frame_header_len + read_rq_pos, pos);
        q[frm_seq] = static_cast<uint8_t>(i);
        Clock::time_point t0 = Clock::now();
        send(fd, q.data(), q.size(), 0);
        // Spin for the reply, as the lab PC's program polls for it: no
        // wake-up from a sleep in the figure.
        ssize_t n = -1;
        while (n < 0 && seconds_since(t0) < reply_wait_s) n = recv(fd, reply.data(), reply.size(), MSG_DONTWAIT);
        if (n != frame_header_len + frame_max_payload || reply[frm_seq] != q[frm_seq]) continue;
        rtts.push_back(seconds_since(t0));
    }
    close(fd);
    if (rtts.size() < round_trips / 2) return -1;
    std::sort(rtts.begin(), rtts.end());
    return rtts[rtts.size() / 2];
}

void report(const char* what, double secs, double limit_bps)
{
    double bps = file_bytes / secs;
    printf("  %-34s %8.3f s  %8.2f MB/s  %6.3f of the limit\n", what, secs, bps / 1e6, bps / limit_bps);
}

} // namespace

int main()
{
    Scratch dir;
    (void)!system(("mkdir -p " + dir.root + "/share").c_str());
    {
        std::mt19937 rng(5);
        std::vector<char> data(file_bytes);
        for (char& c : data) c = static_cast<char>(rng());
        std::ofstream(dir.root + "/share/ONE.BIN", std::ios::binary).write(data.data(), file_bytes);
    }
    CorvaneProcess server = CorvaneProcess::udp({"C=" + dir.root + "/share"});
    if (!server.running()) {
        fprintf(stderr, "bench: corvane did not start:\n%s", server.log().c_str());
        return 1;
    }
    std::vector<uint8_t> com;
    std::string com_path = com_build_file("VARDEL.COM");
    try {
        com = com_read_file(com_path);
    } catch (const LabFault&) {
    }

    LabPcRun native;
    if (!install(native, server.address(), false, com)) return 1;
    const uint16_t file_id = native.s->machine.mem.r16(far_add(native.s->dos.sft_entry(native.handle), sft_file_id));
    const double rtt = bare_round_trip(server.address(), lab_default_client_mac, file_id);
    if (rtt <= 0) {
        fprintf(stderr, "bench: the bare client got no replies\n");
        return 1;
    }
    const double limit = frame_max_payload / rtt;
    printf("Read of a 1 MB file by the lab PC, corvane process over UDP loopback\n");
    printf("  round trip of a 1030-byte read (bare client, median of %d): %.1f us\n", round_trips, rtt * 1e6);
    printf("  stop-and-wait limit: 1030 bytes per round trip = %.2f MB/s\n", limit / 1e6);
    double t_native = lab_read_seconds(native);
    native.s->files.close(native.handle);
    native.s.reset();
    report("native build", t_native, limit);

    if (com.empty()) {
        printf("  VARDEL.COM: not built (%s)\n", com_path.c_str());
        return 0;
    }
    LabPcRun emu;
    if (!install(emu, server.address(), true, com)) return 1;
    report("VARDEL.COM on the CPU emulator", lab_read_seconds(emu), limit);
    emu.cpu->set_counting(true);
    emu.cpu->reset_counters();
    if (lab_read_seconds(emu) > 0)
        printf("  VARDEL.COM guest instructions per byte read: %.1f\n",
               static_cast<double>(emu.cpu->counters().instructions) / file_bytes);
    emu.cpu->set_counting(false);
    printf("corvane's own ratio against a bare pread + sendto loop: build/bench_corvane_read\n");
    return 0;
}
