// Directory changes against directory size: the same create, close, rename
// and delete cycle in a directory of 10 entries and in one of 20,000, and a
// find-first/find-next walk through both, on one in-process server in the
// same run. Rounds alternate between the two directories so that load from
// elsewhere hits both. Prints the cost per cycle and per entry found, and the
// ratios big / small.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ftw.h>
#include <string>
#include <vector>

#include "bench/bench_frames.h"
#include "server/server.h"
#include "wire/bytes.h"
#include "wire/frame.h"
#include "wire/payloads.h"

namespace {

using Bytes = std::vector<uint8_t>;
using steady = std::chrono::steady_clock;

constexpr int small_entries = 10;
constexpr int big_entries = 20000;
// The odd count gives median() a true middle round: the sorted figures are indexed at 5 / 2 = 2.
constexpr int rounds = 5;
constexpr int cycles_per_round = 300;
const MacAddr server_mac = {0x02, 0, 0, 0, 0, 1};
const MacAddr client_mac = {0x02, 0xBE, 0x4C, 0, 0, 2};
constexpr uint8_t drive_small = 2; // C:
constexpr uint8_t drive_big = 3;   // D:

// Calls Server::handle() directly, with no socket or second thread, so the timings hold the
// building of the frame and the server's work but no network.
class Client {
public:
    Client(corvane::Server& s) : srv_(s) {}
    uint16_t query(uint8_t drive, uint8_t func, const Bytes& payload, Bytes* out = nullptr)
    {
        // The number is raised before use and wraps from 255 to 0, so two queries in a row never
        // carry the same one.
        Bytes f = bench_query(server_mac, client_mac, ++seq_, drive, func, payload);
        std::vector<uint8_t> r;
        if (!srv_.handle(f.data(), f.size(), corvane::Clock::now(), r)) {
            fprintf(stderr, "bench: no reply\n");
            exit(1);
        }
        // The header is cut off here, so the offsets that callers use on the reply count from the
        // start of the payload.
        if (out) out->assign(r.begin() + frame_header_len, r.end());
        return le16(r.data() + frm_status);
    }
    static Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

private:
    corvane::Server& srv_;
    uint8_t seq_ = 0;
};

// Ends the run at the first nonzero status, so that a step that failed early is never timed as a
// cheap one.
void must(uint16_t status, const char* what)
{
    if (status != 0) {
        fprintf(stderr, "bench: %s failed with %u\n", what, status);
        exit(1);
    }
}

// One create (17h), close, rename and delete of a new name; seconds.
double cycles(Client& c, uint8_t drive, int n, int& serial)
{
    auto start = steady::now();
    for (int i = 0; i < n; ++i) {
        std::string a = "\\NEW" + std::to_string(serial) + ".TMP";
        // Both names take the same number and the increment comes with the second: serial 7 gives
        // \NEW7.TMP and \REN7.TMP, then 8 is next. The caller shares one serial between both
        // drives, so no name returns during a run. The last of the 5 * 2 * 300 = 3000 cycles uses
        // NEW2999, still within eight characters.
        std::string b = "\\REN" + std::to_string(serial++) + ".TMP";
        Bytes p(6, 0), r;
        Bytes t = Client::text(a);
        p.insert(p.end(), t.begin(), t.end());
        must(c.query(drive, fn_create, p, &r), "create");
        // The file id follows one attribute byte, 11 name bytes, two 16-bit fields and the 32-bit
        // size: 1 + 11 + 2 + 2 + 4 = 20. Its two bytes go back unchanged as the payload of the
        // close.
        Bytes cl(r.begin() + 20, r.begin() + 22);
        must(c.query(drive, fn_close, cl), "close");
        // The first byte is the length of the old path, which tells where the new one starts: 9
        // for \NEW7.TMP. The new path runs to the end of the payload.
        Bytes rn{static_cast<uint8_t>(a.size())};
        rn.insert(rn.end(), a.begin(), a.end());
        rn.insert(rn.end(), b.begin(), b.end());
        must(c.query(drive, fn_rename, rn), "rename");
        // Deleting the renamed file brings the directory back to its starting size, so later
        // cycles and walks meet the same number of entries.
        must(c.query(drive, fn_delete, Client::text(b)), "delete");
    }
    return std::chrono::duration<double>(steady::now() - start).count();
}

// A whole find-first/find-next walk; seconds and entries found.
double walk(Client& c, uint8_t drive, long& found)
{
    auto start = steady::now();
    Bytes p{0};
    Bytes t = Client::text("\\*.*");
    p.insert(p.end(), t.begin(), t.end());
    Bytes r;
    found = 0;
    uint16_t st = c.query(drive, fn_findfirst, p, &r);
    while (st == 0) {
        ++found;
        // Four bytes from each reply are handed back in the next query to carry the search on, so
        // they must come from the latest reply. r is overwritten by each find-next.
        Bytes n(r.begin() + 20, r.begin() + 24);
        n.push_back(0);
        // Eleven question marks fill an 8+3 name without its dot, so every name matches, as with
        // the *.* of the find-first.
        for (int i = 0; i < 11; ++i) n.push_back('?');
        st = c.query(drive, fn_findnext, n, &r);
    }
    return std::chrono::duration<double>(steady::now() - start).count();
}

void fill(const std::string& dir, int n)
{
    mkdir(dir.c_str(), 0755);
    for (int i = 0; i < n; ++i) {
        // Every third file, from F0 on, gets a name that does not fit 8.3: four of the ten in the
        // small directory. Both directories thus have nearly the same mix.
        std::string name = dir + "/F" + std::to_string(i) + (i % 3 ? ".DAT" : " with a long name.text");
        FILE* f = fopen(name.c_str(), "w");
        fputs("x", f);
        fclose(f);
    }
}

// Takes a copy, so the caller's figures keep their order. The vector must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    char tmpl[] = "/tmp/corvane-bench-XXXXXX";
    std::string root = mkdtemp(tmpl);
    fill(root + "/small", small_entries);
    fill(root + "/big", big_entries);
    corvane::ServerOptions opt;
    opt.own_mac = server_mac;
    std::string err;
    // The letters must agree with drive_small and drive_big, which count from A as 0.
    auto srv = corvane::Server::create({{'C', root + "/small", false}, {'D', root + "/big", false}}, opt, err);
    if (!srv) {
        fprintf(stderr, "bench: %s\n", err.c_str());
        return 1;
    }
    Client c(*srv);
    int serial = 0;
    long found_small = 0, found_big = 0;
    // First contact reads each directory once; that is not what is measured.
    walk(c, drive_small, found_small);
    walk(c, drive_big, found_big);
    std::vector<double> small_op, big_op, small_entry, big_entry;
    for (int i = 0; i < rounds; ++i) {
        small_op.push_back(cycles(c, drive_small, cycles_per_round, serial) / cycles_per_round);
        big_op.push_back(cycles(c, drive_big, cycles_per_round, serial) / cycles_per_round);
        // C++ leaves open whether the divisor is read before or after walk() stores its count.
        // Both values agree because cycles() restores the directory, and the walks before the loop
        // have already made the count nonzero.
        small_entry.push_back(walk(c, drive_small, found_small) / static_cast<double>(found_small));
        big_entry.push_back(walk(c, drive_big, found_big) / static_cast<double>(found_big));
    }
    double so = median(small_op), bo = median(big_op), se = median(small_entry), be = median(big_entry);
    printf("directory changes, median of %d rounds of %d create+close+rename+delete cycles:\n", rounds,
           cycles_per_round);
    printf("  %5d entries:  %8.1f us per cycle\n", small_entries, so * 1e6);
    printf("  %5d entries:  %8.1f us per cycle\n", big_entries, bo * 1e6);
    printf("  ratio big / small:           %6.2f  (goal: within 2)\n", bo / so);
    printf("find-first/find-next walk:\n");
    printf("  %5d entries:  %8.2f us per entry found (%ld found)\n", small_entries, se * 1e6, found_small);
    printf("  %5d entries:  %8.2f us per entry found (%ld found)\n", big_entries, be * 1e6, found_big);
    printf("  ratio big / small:           %6.2f\n", be / se);
    printf("whole-directory reads during the run: %llu\n", static_cast<unsigned long long>(srv->dir_scans()));
    // FTW_DEPTH visits a directory after its contents, so remove() finds it empty; FTW_PHYS keeps
    // the walk from following symbolic links out of the tree.
    nftw(
        root.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
