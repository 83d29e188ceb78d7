// vardel-lab: the simulated DOS PC. For now it has one job, --demo: a short
// native lab session in which the DOS program's own transport (packet driver
// client and query exchange) sends one query to a scripted server and takes
// its reply, told step by step in plain words.
#include <cstdio>
#include <cstring>
#include <string>

#include "installer/support.h"
#include "lab/lab_pc.h"
#include "platform/host/host_program.h"
#include "platform/platform.h"
#include "state/resident_block.h"
#include "transport/exchange.h"
#include "transport/frame.h"
#include "transport/pktdrv.h"

namespace {

constexpr uint8_t demo_pd_int = 0x60;
constexpr uint8_t local_f = 5, server_c = 2;
const std::vector<uint8_t> demo_disk_info{0x40, 0x00, 0x00, 0x02, 0x00, 0x10}; // the server's six bytes

LabPc* lab = nullptr;

std::string mac_text(const uint8_t* m)
{
    char s[18];
    snprintf(s, sizeof s, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return s;
}

// The DOS program's side of the session, run by the native loader.
int demo_program(int, char**)
{
    ResidentBlock& b = rb();
    for (auto& d : b.unload.drive_map) d = drive_unmapped;
    b.unload.drive_map[local_f] = server_c;
    std::memcpy(b.tx_frame + frm_dst, lab->server.mac().data(), frame_mac_len);
    if (bind_handlers() != 0 || pd_probe(demo_pd_int, false) != pd_ok) {
        printf("The packet driver could not be opened.\n");
        return 1;
    }
    pd_get_address(b.tx_frame + frm_src);
    printf("The program opened the packet driver at INT %02Xh; its own address is %s.\n", demo_pd_int,
           mac_text(b.tx_frame + frm_src).c_str());
    printf("It sends a disk-information query for F: (the server's C:) to %s ...\n",
           mac_text(b.tx_frame + frm_dst).c_str());
    ReplyRef reply{nullptr, 0};
    uint16_t n = net_transact(fn_diskinfo, local_f, 0, reply, false);
    pd_release_type();
    if (n == net_no_reply) {
        printf("No reply came after five sends.\n");
        return 1;
    }
    printf("... and the server answered query number %u with status %04Xh and %u payload bytes:", b.query_seq,
           reply.status, n);
    for (uint16_t i = 0; i < n; ++i) printf(" %02X", reply.payload[i]);
    printf("\n");
    return n == demo_disk_info.size() ? 0 : 1;
}

int demo()
{
    LabPc pc;
    lab = &pc;
    pc.server.expect(fn_diskinfo)
        .check([](const Query& q) {
            printf("The scripted server received a %u-byte query: function %02Xh, drive %c:, sequence %u, "
                   "checksum %s.\n",
                   static_cast<unsigned>(q.frame.size()), q.func(), 'A' + q.drive(), q.seq(),
                   q.csum() == q.computed_csum() ? "correct" : "WRONG");
        })
        .reply(Reply::ok(demo_disk_info));
    printf("Lab PC: MS-DOS %u.%u with %u KB of conventional memory, packet driver on an in-process link.\n",
           pc.dos.config().version_major, pc.dos.config().version_minor, pc.dos.config().mem_top / 64);
    HostOutcome out = host_run_program(pc.dos, "", demo_program, "C:\\DEMO.COM");
    if (out.exit_code != 0 || !pc.server.problems().empty()) {
        printf("The query exchange did not complete.\n");
        return 1;
    }
    printf("One query exchange completed: query sent, reply checked and accepted.\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--demo") return demo();
    fprintf(stderr, "usage: vardel-lab --demo\n");
    return 2;
}
