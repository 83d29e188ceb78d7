// What the real VARDEL.COM costs, measured on the binary itself:
//   - memory: resident code bytes, paragraphs kept for the PSP and the
//     resident code, and the total resident footprint (kept paragraphs plus
//     the 3500-byte block, as DOS allocates them) side by side with the
//     7,408 bytes of the reference layout (244 + 219 paragraphs);
//   - CPU: guest instructions per byte moved for a 64 KB read and a 64 KB
//     write through the redirector (DOS -> INT 2Fh -> redir_entry ->
//     handler -> net_transact -> packet driver -> rx_upcall), with and
//     without frame checksums, counted by the lab's CPU runner; of those,
//     the checksum's instructions per byte it covers and the string moves'
//     per 1 KB moved; and the instructions of one find-next and of one
//     open+close pair.
// With --profile it also lists, per request, where the instructions go
// (each routine or label of VARDEL.SYM with what ran from it up to the
// next one).
// The server is a scripted responder holding one file in memory; it answers
// at once, so the figures are the client's own work.
//
// Given another build as arguments (bench_realmode OLD.COM OLD.SYM), it
// measures both in the same run and prints them side by side: before
// (the arguments) and after (the build's own VARDEL.COM), with the ratio.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lab/com_loader.h"
#include "lab/cpu_runner.h"
#include "lab/dos_files.h"
#include "lab/lab_pc.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"
#include "wire/bytes.h"
#include "wire/dos_errors.h"
#include "wire/payloads.h"

namespace {

constexpr uint32_t reference_kept_paras = 244;                                           // (3648 + 256 + 15) / 16
constexpr uint32_t reference_total = (reference_kept_paras + resident_block_paras) * 16; // 7408
constexpr uint32_t transfer_bytes = 65536;
constexpr uint16_t chunk = 32768; // DOS moves at most 65535 bytes per call
constexpr uint16_t file_id = 0x0101;
constexpr uint16_t dir_entries = 64; // what one listing finds
constexpr int open_close_pairs = 16;
constexpr uint16_t first_covered = frm_ver; // the checksum covers the frame from here on

std::vector<uint8_t> fcb_name(const std::string& s)
{
    std::vector<uint8_t> r;
    for (char c : s) r.push_back(static_cast<uint8_t>(c));
    return r;
}

void append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { a.insert(a.end(), b.begin(), b.end()); }

// One file, BENCH.DAT, as the server's open, read, write and close see it.
// The directory holds dir_entries files named BENCHnnn.DAT; its search
// position is the entry's number.
struct OneFile {
    std::vector<uint8_t> data = std::vector<uint8_t>(transfer_bytes);
    uint64_t covered = 0; // bytes the checksum covers, queries and replies

    std::vector<Reply> answer(const Query& q)
    {
        uint16_t status = 0;
        std::vector<uint8_t> r = reply_to(q, status);
        covered += q.len() - first_covered + frame_header_len - first_covered + r.size();
        return {Reply::status(status, r)};
    }

    std::vector<uint8_t> reply_to(const Query& q, uint16_t& status)
    {
        std::vector<uint8_t> p = q.payload();
        switch (q.func()) {
        case fn_findfirst:
        case fn_findnext: {
            uint16_t pos = q.func() == fn_findfirst ? 0 : static_cast<uint16_t>(le16(&p[fn_rq_pos]) + 1);
            if (pos >= dir_entries) {
                status = err_no_more_files;
                return {};
            }
            char name[16];
            std::snprintf(name, sizeof name, "BENCH%03uDAT", pos);
            std::vector<uint8_t> r{0x20};
            append(r, fcb_name(name));
            append(r, le16v(0x6000));
            append(r, le16v(0x5221));
            append(r, le32v(transfer_bytes));
            append(r, le16v(1));
            append(r, le16v(pos));
            return r;
        }
        case fn_open:
        case fn_create:
        case fn_extopen: {
            std::vector<uint8_t> r{0x20};
            append(r, fcb_name("BENCH   DAT"));
            append(r, le16v(0x6000));
            append(r, le16v(0x5221));
            append(r, le32v(static_cast<uint32_t>(data.size())));
            append(r, le16v(file_id));
            append(r, le16v(1));
            r.push_back(2); // read/write
            return r;
        }
        case fn_read: {
            uint32_t pos = le32(&p[read_rq_pos]);
            uint16_t n = le16(&p[read_rq_count]);
            std::vector<uint8_t> r;
            for (uint32_t i = pos; i < pos + n && i < data.size(); ++i) r.push_back(data[i]);
            return r;
        }
        case fn_write: {
            uint32_t pos = le32(&p[write_rq_pos]);
            size_t n = p.size() - write_rq_data;
            if (data.size() < pos + n) data.resize(pos + n);
            for (size_t i = 0; i < n; ++i) data[pos + i] = p[write_rq_data + i];
            return le16v(static_cast<uint16_t>(n));
        }
        default: return {};
        }
    }
};

// The code symbols of VARDEL.SYM (nm's T and t lines) below resident_end,
// sorted by address: each names the code from it up to the next.
struct CodeMap {
    std::vector<std::pair<uint32_t, std::string>> syms;
    uint32_t frame_sum = 0, frame_sum_end = 0;
    std::vector<uint8_t> image;

    bool load(const std::string& symfile, const std::vector<uint8_t>& img, uint32_t resident_end)
    {
        image = img;
        FILE* f = std::fopen(symfile.c_str(), "r");
        if (!f) return false;
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            unsigned addr = 0;
            char type = 0;
            char name[400];
            if (std::sscanf(line, "%x %c %399s", &addr, &type, name) != 3) continue;
            if ((type == 'T' || type == 't') && addr < resident_end) syms.emplace_back(addr, name);
        }
        std::fclose(f);
        std::sort(syms.begin(), syms.end());
        syms.erase(
            std::unique(syms.begin(), syms.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            syms.end());
        for (size_t i = 0; i < syms.size(); ++i)
            if (syms[i].second == "_Z9frame_sumPKht") {
                frame_sum = syms[i].first;
                frame_sum_end = i + 1 < syms.size() ? syms[i + 1].first : resident_end;
            }
        syms.emplace_back(resident_end, "(transient)");
        return frame_sum != 0;
    }
    // A string move (MOVS with REP, either width) starts at this offset.
    bool string_move_at(uint32_t off) const
    {
        size_t i = off - psp_size;
        auto at = [&](size_t k) { return i + k < image.size() ? image[i + k] : 0; };
        size_t p = 0;
        while (at(p) == 0xF3 || at(p) == 0x66 || at(p) == 0x26 || at(p) == 0x36 || at(p) == 0x64) ++p;
        return p > 0 && (at(p) == 0xA4 || at(p) == 0xA5) && (at(0) == 0xF3 || at(1) == 0xF3 || at(2) == 0xF3);
    }
};

// One measured piece of work: the instructions it cost, split up.
struct Cost {
    uint64_t instructions = 0;
    uint64_t checksum = 0;    // in frame_sum
    uint64_t string_move = 0; // at REP MOVS instructions
    uint64_t covered = 0;     // bytes the checksum covered (both directions)
    uint64_t queries = 0;
    std::map<std::string, uint64_t> by_symbol;
};

struct Figures {
    Cost read, write, find_next, open_close;
    uint64_t find_nexts = 0;
    uint32_t stack_used = 0; // deepest use of the private stack
};

constexpr uint8_t stack_fill = 0xA5;

// Fills the private stack's room (from the end of the named fields up to
// its top) with a pattern, so that its deepest use can be read afterwards.
void mark_stack(Memory& mem, uint16_t block)
{
    for (uint16_t i = resident_vars_size; i < private_stack_top; ++i) mem.w8(FarPtr{i, block}, stack_fill);
}
uint32_t stack_depth(Memory& mem, uint16_t block)
{
    uint16_t i = resident_vars_size;
    while (i < private_stack_top && mem.r8(FarPtr{i, block}) == stack_fill) ++i;
    return private_stack_top - i;
}

// Counts what fn costs, with the profile split by the code map.
class Meter {
public:
    Meter(CpuRunner& cpu, LabPc& pc, OneFile& file, const CodeMap& map, uint16_t psp)
        : cpu_(cpu), pc_(pc), file_(file), map_(map), base_(uint32_t(psp) * 16), prof_(1u << 20)
    {
        cpu_.set_profile(&prof_);
    }
    ~Meter() { cpu_.set_profile(nullptr); }

    template <typename Fn> bool run(Cost& c, Fn fn)
    {
        std::fill(prof_.begin(), prof_.end(), 0);
        uint64_t q0 = pc_.server.queries().size(), cov0 = file_.covered;
        cpu_.set_counting(true);
        cpu_.reset_counters();
        bool ok = fn();
        c.instructions = cpu_.counters().instructions;
        cpu_.set_counting(false);
        c.queries = pc_.server.queries().size() - q0;
        c.covered = file_.covered - cov0;
        for (uint32_t a = 0; a < prof_.size(); ++a) {
            if (!prof_[a]) continue;
            if (a < base_ + psp_size || a >= base_ + map_.syms.back().first) {
                c.by_symbol["(outside VARDEL's resident code)"] += prof_[a];
                continue;
            }
            uint32_t off = a - base_;
            if (off >= map_.frame_sum && off < map_.frame_sum_end) c.checksum += prof_[a];
            if (map_.string_move_at(off)) c.string_move += prof_[a];
            auto it = std::upper_bound(map_.syms.begin(), map_.syms.end(), off,
                                       [](uint32_t o, const auto& sym) { return o < sym.first; });
            c.by_symbol[it == map_.syms.begin() ? "?" : std::prev(it)->second] += prof_[a];
        }
        return ok;
    }

private:
    CpuRunner& cpu_;
    LabPc& pc_;
    OneFile& file_;
    const CodeMap& map_;
    uint32_t base_;
    std::vector<uint64_t> prof_;
};

bool fail(const char* what)
{
    std::fprintf(stderr, "%s failed\n", what);
    return false;
}

// Installs the binary on a fresh lab PC and measures one 64 KB read and one
// 64 KB write of F:\BENCH.DAT, a listing of F:\ and open+close pairs.
bool measure(const std::vector<uint8_t>& image, const CodeMap& map, bool checksums, Figures& out)
{
    LabPcOptions o;
    o.polls_per_tick = 1 << 20; // no time-outs: the server always answers
    LabPc pc(o);
    OneFile file;
    pc.server.set_fallback([&](const Query& q) { return file.answer(q); });
    CpuRunner cpu(pc.machine);
    std::string args = "02:5a:3c:81:e7:4d C-F /q";
    if (!checksums) args += " /n";
    ComOutcome inst = com_run_program(pc.dos, cpu, image, args);
    if (!inst.resident) {
        std::fprintf(stderr, "installation failed:\n%s", pc.dos.console().c_str());
        return false;
    }
    mark_stack(pc.machine.mem, inst.data_seg);
    DosFiles files(pc.dos);
    Meter meter(cpu, pc, file, map, inst.psp);
    uint16_t h = 0;
    if (files.open("F:\\BENCH.DAT", 2, h) != 0) return fail("open");
    FarPtr buf{0, 0x7000};

    if (!meter.run(out.read, [&] {
            for (uint32_t done = 0; done < transfer_bytes; done += chunk) {
                uint16_t got = 0;
                if (files.read(h, buf, chunk, got) != 0 || got != chunk) return false;
            }
            return true;
        }))
        return fail("read");
    uint32_t pos = 0;
    files.seek(h, SeekFrom::start, 0, pos);
    if (!meter.run(out.write, [&] {
            for (uint32_t done = 0; done < transfer_bytes; done += chunk) {
                uint16_t put = 0;
                if (files.write(h, buf, chunk, put) != 0 || put != chunk) return false;
            }
            return true;
        }))
        return fail("write");
    files.close(h);

    FoundFile found;
    if (files.find_first("F:\\*.*", 0x16, found) != 0) return fail("find first");
    if (!meter.run(out.find_next, [&] {
            while (files.find_next(found) == 0) ++out.find_nexts;
            return out.find_nexts == dir_entries - 1u;
        }))
        return fail("find next");
    if (!meter.run(out.open_close, [&] {
            for (int i = 0; i < open_close_pairs; ++i) {
                uint16_t hh = 0;
                if (files.open("F:\\BENCH.DAT", 2, hh) != 0 || files.close(hh) != 0) return false;
            }
            return true;
        }))
        return fail("open+close");
    DiskFree df;
    files.disk_free(6, df);
    out.stack_used = stack_depth(pc.machine.mem, inst.data_seg);
    return true;
}

struct Binary {
    uint32_t code = 0, kept = 0, total = 0, data_used = 0;
    size_t file_bytes = 0;
    Figures with[2]; // [0] checksums off, [1] on
};

bool measure_binary(const std::string& com, const std::string& symfile, Binary& b)
{
    std::vector<uint8_t> image = com_read_file(com);
    std::map<std::string, uint32_t> sym = com_read_symbols(symfile);
    b.file_bytes = image.size();
    b.code = sym.at("resident_end") - psp_size;
    b.kept = (b.code + psp_size + 15) / 16;
    b.total = (b.kept + resident_block_paras) * 16;
    b.data_used = sym.at("data_area_end");
    CodeMap map;
    if (!map.load(symfile, image, sym.at("resident_end"))) {
        std::fprintf(stderr, "%s: no frame_sum\n", symfile.c_str());
        return false;
    }
    for (bool checksums : {false, true})
        if (!measure(image, map, checksums, b.with[checksums])) return false;
    return true;
}

// One row: the figure of each binary (before, after), then after/before.
void print_row(const std::vector<const Binary*>& bs, const char* what, double (*fig)(const Binary&), const char* fmt)
{
    std::printf("  %-44s", what);
    for (const Binary* b : bs) {
        char t[32];
        std::snprintf(t, sizeof t, fmt, fig(*b));
        std::printf(" %10s", t);
    }
    if (bs.size() == 2 && fig(*bs[0]) != 0) std::printf("   %.3fx", fig(*bs[1]) / fig(*bs[0]));
    std::printf("\n");
}

template <bool On> void print_transfer(const std::vector<const Binary*>& bs)
{
    std::printf("64 KB, checksums %s (guest instructions)\n", On ? "on" : "off");
    print_row(
        bs, "read, per byte", [](const Binary& b) { return double(b.with[On].read.instructions) / transfer_bytes; },
        "%.2f");
    print_row(
        bs, "write, per byte", [](const Binary& b) { return double(b.with[On].write.instructions) / transfer_bytes; },
        "%.2f");
    print_row(
        bs, "read: string moves per 1 KB",
        [](const Binary& b) { return double(b.with[On].read.string_move) * 1024 / transfer_bytes; }, "%.0f");
    print_row(
        bs, "write: string moves per 1 KB",
        [](const Binary& b) { return double(b.with[On].write.string_move) * 1024 / transfer_bytes; }, "%.0f");
    if (On) {
        print_row(
            bs, "read: checksum per byte covered",
            [](const Binary& b) { return double(b.with[On].read.checksum) / b.with[On].read.covered; }, "%.3f");
        print_row(
            bs, "write: checksum per byte covered",
            [](const Binary& b) { return double(b.with[On].write.checksum) / b.with[On].write.covered; }, "%.3f");
    }
    print_row(
        bs, "find-next, per call",
        [](const Binary& b) { return double(b.with[On].find_next.instructions) / b.with[On].find_nexts; }, "%.0f");
    print_row(
        bs, "open+close, per pair",
        [](const Binary& b) { return double(b.with[On].open_close.instructions) / open_close_pairs; }, "%.0f");
    print_row(
        bs, "private stack, deepest use (bytes)", [](const Binary& b) { return double(b.with[On].stack_used); },
        "%.0f");
}

void print_profile(const char* what, const Cost& c, uint64_t per)
{
    std::printf("  %s: %.1f instructions each (%llu queries in all)\n", what, double(c.instructions) / per,
                static_cast<unsigned long long>(c.queries));
    std::vector<std::pair<uint64_t, std::string>> rows;
    for (const auto& [name, n] : c.by_symbol) rows.emplace_back(n, name);
    std::sort(rows.rbegin(), rows.rend());
    for (const auto& [n, name] : rows) std::printf("    %9.1f  %s\n", double(n) / per, name.c_str());
}

void print_profiles(const char* which, const Binary& b)
{
    for (bool on : {false, true}) {
        const Figures& f = b.with[on];
        std::printf("profile of %s, checksums %s (per request)\n", which, on ? "on" : "off");
        print_profile("read of 32 KB", f.read, transfer_bytes / chunk);
        print_profile("write of 32 KB", f.write, transfer_bytes / chunk);
        print_profile("find-next", f.find_next, f.find_nexts);
        print_profile("open+close", f.open_close, open_close_pairs);
    }
}

void print_all(const std::vector<const Binary*>& bs)
{
    std::printf("%-46s", "VARDEL.COM");
    if (bs.size() == 2)
        std::printf(" %10s %10s   after/before\n", "before", "after");
    else
        std::printf(" %10s\n", "this build");
    print_row(
        bs, "file bytes", [](const Binary& b) { return double(b.file_bytes); }, "%.0f");
    print_row(
        bs, "resident code bytes (reference 3648)", [](const Binary& b) { return double(b.code); }, "%.0f");
    print_row(
        bs, "paragraphs kept (reference 244)", [](const Binary& b) { return double(b.kept); }, "%.0f");
    print_row(
        bs, "total resident bytes (reference 7408)", [](const Binary& b) { return double(b.total); }, "%.0f");
    print_row(
        bs, "data area used (of 3500)", [](const Binary& b) { return double(b.data_used); }, "%.0f");
    print_transfer<false>(bs);
    print_transfer<true>(bs);
}

} // namespace

int main(int argc, char** argv)
{
    bool profile = argc > 1 && std::strcmp(argv[1], "--profile") == 0;
    if (profile) {
        --argc;
        ++argv;
    }
    if (argc != 1 && argc != 3) {
        std::fprintf(stderr, "usage: %s [--profile] [BEFORE.COM BEFORE.SYM]\n", argv[0]);
        return 2;
    }
    Binary now, old;
    if (!measure_binary(com_build_file("VARDEL.COM"), com_build_file("VARDEL.SYM"), now)) return 1;
    if (argc == 3 && !measure_binary(argv[1], argv[2], old)) return 1;
    std::vector<const Binary*> bs;
    if (argc == 3) bs.push_back(&old);
    bs.push_back(&now);
    print_all(bs);
    if (profile) {
        if (argc == 3) print_profiles("before", old);
        print_profiles(argc == 3 ? "after" : "this build", now);
    }
    return 0;
}
