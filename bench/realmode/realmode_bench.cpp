// What the real VARDEL.COM costs, measured on the binary itself:
//   - memory: resident code bytes, paragraphs kept for the PSP and the
//     resident code, and the total resident footprint (kept paragraphs plus
//     the 3500-byte block, as DOS allocates them) side by side with the
//     7,408 bytes of the reference layout (244 + 219 paragraphs);
//   - CPU: guest instructions per byte moved for a 64 KB read and a 64 KB
//     write through the redirector (DOS -> INT 2Fh -> redir_entry ->
//     handler -> net_transact -> packet driver -> rx_upcall), with and
//     without frame checksums, counted by the lab's CPU runner.
// The server is a scripted responder holding one file in memory; it answers
// at once, so the figures are the client's own work.
//
// Given another build as arguments (bench_realmode OLD.COM OLD.SYM), it
// measures both in the same run and prints them side by side: before
// (the arguments) and after (the build's own VARDEL.COM), with the ratio.
#include <cstdio>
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
#include "wire/payloads.h"

namespace {

constexpr uint32_t reference_kept_paras = 244;                                           // (3648 + 256 + 15) / 16
constexpr uint32_t reference_total = (reference_kept_paras + resident_block_paras) * 16; // 7408
constexpr uint32_t transfer_bytes = 65536;
constexpr uint16_t chunk = 32768; // DOS moves at most 65535 bytes per call
constexpr uint16_t file_id = 0x0101;

void append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { a.insert(a.end(), b.begin(), b.end()); }

// One file, BENCH.DAT, as the server's open, read, write and close see it.
struct OneFile {
    std::vector<uint8_t> data = std::vector<uint8_t>(transfer_bytes);

    std::vector<Reply> answer(const Query& q)
    {
        std::vector<uint8_t> p = q.payload();
        switch (q.func()) {
        case fn_open:
        case fn_create:
        case fn_extopen: {
            std::vector<uint8_t> r{0x20};
            for (char c : std::string("BENCH   DAT")) r.push_back(static_cast<uint8_t>(c));
            append(r, le16v(0x6000));
            append(r, le16v(0x5221));
            append(r, le32v(static_cast<uint32_t>(data.size())));
            append(r, le16v(file_id));
            append(r, le16v(1));
            r.push_back(2); // read/write
            return {Reply::ok(r)};
        }
        case fn_read: {
            uint32_t pos = le32(&p[read_rq_pos]);
            uint16_t n = le16(&p[read_rq_count]);
            std::vector<uint8_t> r;
            for (uint32_t i = pos; i < pos + n && i < data.size(); ++i) r.push_back(data[i]);
            return {Reply::ok(r)};
        }
        case fn_write: {
            uint32_t pos = le32(&p[write_rq_pos]);
            size_t n = p.size() - write_rq_data;
            if (data.size() < pos + n) data.resize(pos + n);
            for (size_t i = 0; i < n; ++i) data[pos + i] = p[write_rq_data + i];
            return {Reply::ok(le16v(static_cast<uint16_t>(n)))};
        }
        default: return {Reply::ok()};
        }
    }
};

struct Figures {
    double read_per_byte = 0, write_per_byte = 0;
    uint64_t read_frames = 0, write_frames = 0;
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

// Installs the binary on a fresh lab PC and measures one 64 KB read and one
// 64 KB write of F:\BENCH.DAT.
bool measure(const std::vector<uint8_t>& image, bool checksums, Figures& out)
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
    uint16_t h = 0;
    if (files.open("F:\\BENCH.DAT", 2, h) != 0) {
        std::fprintf(stderr, "open failed\n");
        return false;
    }
    FarPtr buf{0, 0x7000};
    cpu.set_counting(true);

    cpu.reset_counters();
    uint64_t q0 = pc.server.queries().size();
    for (uint32_t done = 0; done < transfer_bytes; done += chunk) {
        uint16_t got = 0;
        if (files.read(h, buf, chunk, got) != 0 || got != chunk) {
            std::fprintf(stderr, "read failed\n");
            return false;
        }
    }
    out.read_per_byte = static_cast<double>(cpu.counters().instructions) / transfer_bytes;
    out.read_frames = pc.server.queries().size() - q0;

    uint32_t pos = 0;
    files.seek(h, SeekFrom::start, 0, pos);
    cpu.reset_counters();
    q0 = pc.server.queries().size();
    for (uint32_t done = 0; done < transfer_bytes; done += chunk) {
        uint16_t put = 0;
        if (files.write(h, buf, chunk, put) != 0 || put != chunk) {
            std::fprintf(stderr, "write failed\n");
            return false;
        }
    }
    out.write_per_byte = static_cast<double>(cpu.counters().instructions) / transfer_bytes;
    out.write_frames = pc.server.queries().size() - q0;
    cpu.set_counting(false);
    files.close(h);
    FoundFile found;
    files.find_first("F:\\*.*", 0x16, found);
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
    for (bool checksums : {false, true})
        if (!measure(image, checksums, b.with[checksums])) return false;
    return true;
}

void print_one(const Binary& b)
{
    std::printf("VARDEL.COM, %zu bytes\n", b.file_bytes);
    std::printf("  resident code bytes        %6u   (reference layout 3648: %.2fx)\n", b.code, b.code / 3648.0);
    std::printf("  paragraphs kept            %6u   (reference 244: %.2fx)\n", b.kept,
                b.kept / double(reference_kept_paras));
    std::printf("  total resident bytes       %6u   (PSP + code %u + block %u; reference %u: %.2fx)\n", b.total,
                b.kept * 16, resident_block_paras * 16, reference_total, b.total / double(reference_total));
    std::printf("  data area used             %6u of %u bytes (start-up stack %u included)\n", b.data_used,
                resident_block_size, startup_stack_size);
    for (bool checksums : {false, true}) {
        const Figures& f = b.with[checksums];
        std::printf("64 KB through the redirector, checksums %s:\n", checksums ? "on " : "off");
        std::printf("  read   %7.2f guest instructions per byte (%llu queries)\n", f.read_per_byte,
                    static_cast<unsigned long long>(f.read_frames));
        std::printf("  write  %7.2f guest instructions per byte (%llu queries)\n", f.write_per_byte,
                    static_cast<unsigned long long>(f.write_frames));
        std::printf("  private stack: deepest use %u of %u bytes (open, read, write, close, find, disk space)\n",
                    f.stack_used, private_stack_top - resident_vars_size);
    }
}

void print_row(const char* what, double before, double after, const char* fmt)
{
    char a[32], b[32];
    std::snprintf(a, sizeof a, fmt, before);
    std::snprintf(b, sizeof b, fmt, after);
    std::printf("  %-38s %10s %10s   %.3fx\n", what, a, b, before != 0 ? after / before : 0.0);
}

void print_both(const Binary& old, const Binary& now)
{
    std::printf("%-40s %10s %10s   after/before\n", "VARDEL.COM", "before", "after");
    print_row("file bytes", double(old.file_bytes), double(now.file_bytes), "%.0f");
    print_row("resident code bytes", old.code, now.code, "%.0f");
    print_row("paragraphs kept", old.kept, now.kept, "%.0f");
    print_row("total resident bytes (reference 7408)", old.total, now.total, "%.0f");
    print_row("data area used", old.data_used, now.data_used, "%.0f");
    for (bool checksums : {false, true}) {
        std::printf("64 KB, checksums %s (guest instructions per byte)\n", checksums ? "on" : "off");
        print_row("read", old.with[checksums].read_per_byte, now.with[checksums].read_per_byte, "%.2f");
        print_row("write", old.with[checksums].write_per_byte, now.with[checksums].write_per_byte, "%.2f");
        print_row("private stack, deepest use (bytes)", old.with[checksums].stack_used, now.with[checksums].stack_used,
                  "%.0f");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 1 && argc != 3) {
        std::fprintf(stderr, "usage: %s [BEFORE.COM BEFORE.SYM]\n", argv[0]);
        return 2;
    }
    Binary now;
    if (!measure_binary(com_build_file("VARDEL.COM"), com_build_file("VARDEL.SYM"), now)) return 1;
    if (argc == 1) {
        print_one(now);
        return 0;
    }
    Binary old;
    if (!measure_binary(argv[1], argv[2], old)) return 1;
    print_both(old, now);
    return 0;
}
