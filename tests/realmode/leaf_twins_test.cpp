// The hand-written routines of the real-mode build and their C++ twins of
// the native build, held to one behaviour: every case runs on both. On the
// real-mode side each routine is called in the real VARDEL.COM, the way
// the resident code calls it (arguments in EAX, EDX, ECX, a 16-bit near
// call), and must also give back every register compiled code keeps.
#include <gtest/gtest.h>
#include <unicorn/x86.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lab/com_loader.h"
#include "tests/builds.h"
#include "lab/lab_pc.h"
#include "platform/host/host_program.h"
#include "platform/platform.h"
#include "state/dos_layout.h"
#include "transport/far_helpers.h"
#include "transport/frame_sum.h"
#include "wire/frame.h"

namespace {

constexpr uint16_t buf_seg = 0x7000; // the bytes a routine works on
constexpr uint16_t code_seg = 0x1000;
constexpr uint16_t stack_seg = 0x3000;
constexpr uint16_t return_trap = 0x0000; // PSP offset 0 of the code segment: never run

class Leaf {
public:
    virtual ~Leaf() = default;
    virtual const char* name() const = 0;
    LabPc pc;
    virtual uint16_t sum(uint16_t off, uint16_t n) = 0; // frame_sum over buf_seg:off
    virtual uint16_t strlen_at(FarPtr s) = 0;
    virtual uint16_t no_wild_at(FarPtr s) = 0;
    virtual void move(FarPtr dst, FarPtr src, uint16_t n) = 0;
};

class NativeLeaf : public Leaf {
public:
    NativeLeaf() : proc(std::make_unique<HostProcess>(pc.dos)) {}
    const char* name() const override { return "native"; }
    uint16_t sum(uint16_t off, uint16_t n) override
    {
        std::vector<uint8_t> bytes(n);
        pc.machine.mem.read(FarPtr{off, buf_seg}, bytes.data(), n);
        return frame_sum(bytes.data(), n);
    }
    uint16_t strlen_at(FarPtr s) override { return far_strlen(s); }
    uint16_t no_wild_at(FarPtr s) override { return name_len_no_wild(s); }
    void move(FarPtr dst, FarPtr src, uint16_t n) override { far_copy(dst, src, n); }

private:
    std::unique_ptr<HostProcess> proc;
};

class ComLeaf : public Leaf {
public:
    ComLeaf()
    {
        std::vector<uint8_t> image = com_read_file(com_build_file("VARDEL.COM"));
        sym = com_read_symbols(com_build_file("VARDEL.SYM"));
        pc.machine.mem.write(FarPtr{psp_size, code_seg}, image.data(), image.size());
        // VARDEL.COM holds no plat_far_move while no resident routine calls
        // it (the link drops it): the routine runs from far_move.S's own
        // bytes, as assembled, behind the program.
        if (!sym.count(far_move)) {
            std::vector<uint8_t> code = com_read_file(com_build_file("far_move.bin"));
            const uint16_t at = static_cast<uint16_t>((psp_size + image.size() + 15) & ~size_t{15});
            pc.machine.mem.write(FarPtr{at, code_seg}, code.data(), code.size());
            sym[far_move] = at;
        }
    }
    const char* name() const override { return "com"; }
    uint16_t sum(uint16_t off, uint16_t n) override { return call("_Z9frame_sumPKht", off, n, 0); }
    uint16_t strlen_at(FarPtr s) override { return call("_Z10far_strlen6FarPtr", packed(s), 0, 0); }
    uint16_t no_wild_at(FarPtr s) override { return call("_Z16name_len_no_wild6FarPtr", packed(s), 0, 0); }
    void move(FarPtr dst, FarPtr src, uint16_t n) override { call(far_move, packed(dst), packed(src), n); }

private:
    static constexpr const char* far_move = "_Z13plat_far_move6FarPtrS_t";
    static uint32_t packed(FarPtr p) { return p.off | (static_cast<uint32_t>(p.seg) << 16); }

    // The upper halves of the argument registers hold junk, as the caller
    // need not extend 16-bit arguments.
    uint16_t call(const std::string& routine, uint32_t eax, uint32_t edx, uint32_t ecx)
    {
        const uint32_t junk = 0x5A5A0000;
        if ((eax >> 16) == 0) eax |= junk;
        if ((edx >> 16) == 0) edx |= junk;
        ecx |= junk;
        CpuRunner& c = cpu;
        c.set_reg32(UC_X86_REG_EAX, eax);
        c.set_reg32(UC_X86_REG_EDX, edx);
        c.set_reg32(UC_X86_REG_ECX, ecx);
        CpuRegs r;
        c.load_kept(r);
        r.ax = static_cast<uint16_t>(eax);
        r.dx = static_cast<uint16_t>(edx);
        r.cx = static_cast<uint16_t>(ecx);
        r.cs = code_seg;
        r.ip = static_cast<uint16_t>(sym.at(routine));
        r.ds = r.es = buf_seg;
        r.ss = stack_seg;
        r.sp = 0xFFF0 - 2;
        pc.machine.mem.w16(FarPtr{r.sp, stack_seg}, return_trap);
        uint32_t trap = Memory::linear(FarPtr{return_trap, code_seg});
        c.run(r, [trap](uint32_t at) { return at == trap; });
        EXPECT_EQ(r.sp, 0xFFF0) << routine << ": stack not balanced";
        EXPECT_EQ(r.ds, buf_seg) << routine;
        EXPECT_EQ(r.es, buf_seg) << routine << ": ES not restored from DS";
        EXPECT_EQ(r.flags & 0x0400, 0) << routine << ": direction flag left set";
        EXPECT_EQ(c.kept_changed(), "") << routine << ": registers not kept";
        return r.ax;
    }

    std::map<std::string, uint32_t> sym;
    CpuRunner cpu{pc.machine};
};

class LeafTwins : public BuildTest {
public:
    using BuildTest::BuildTest;

protected:
    std::unique_ptr<Leaf> t = on_cpu() ? std::unique_ptr<Leaf>(std::make_unique<ComLeaf>())
                                       : std::unique_ptr<Leaf>(std::make_unique<NativeLeaf>());
    void put(uint16_t off, const void* bytes, size_t n) { t->pc.machine.mem.write(FarPtr{off, buf_seg}, bytes, n); }
};

} // namespace

// The worked examples of the checksum, then random frames of every length
// up to 80 bytes and of whole frames against a plain rotate-and-add
// reference, at odd and even offsets (fails on a dropped odd byte, a pair
// taken in the wrong order, a carry kept past 16 bits, a byte lost or taken
// twice where the bytes before the unrolled turns meet them).
BUILD_TEST_F(LeafTwins, FrameSum)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t sum;
    };
    const Case cases[] = {
        // clang-format off
        {{}, 0x0000},
        {{0x61}, 0x0061},
        {{0x61, 0x62, 0x63}, 0x40AC},
        {{0x01, 0x02}, 0x8002},
        {{0x02, 0x01}, 0x0002},
        {{0xFF, 0xFF}, 0x817E},
        {{99, 183, 239, 24, 109, 113, 147, 248, 108, 168, 224, 36, 130, 98, 82, 45}, 0xE886},
        // clang-format on
    };
    for (const Case& c : cases) {
        put(0x10, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(t->sum(0x10, static_cast<uint16_t>(c.bytes.size())), c.sum) << c.bytes.size() << " bytes";
    }
    std::mt19937 rng(12);
    std::vector<uint8_t> frame(frame_max_len);
    for (auto& b : frame) b = static_cast<uint8_t>(rng());
    put(0x100, frame.data(), frame.size());
    std::vector<uint16_t> lengths = {1033, 1034, 1089, 1090};
    for (uint16_t n = 2; n <= 80; ++n) lengths.push_back(n); // every split into whole turns and bytes before
    for (uint16_t n : lengths) {
        for (uint16_t skew : {0, 1}) {
            uint16_t acc = 0;
            for (uint16_t i = 0; i < n - skew; ++i)
                acc = static_cast<uint16_t>(static_cast<uint16_t>((acc >> 1) | (acc << 15)) + frame[skew + i]);
            EXPECT_EQ(t->sum(static_cast<uint16_t>(0x100 + skew), static_cast<uint16_t>(n - skew)), acc)
                << n << "/" << skew;
        }
    }
}

// Both name measures on names with and without wildcards, a wildcard after
// the NUL, and a name without NUL in its 128-byte buffer (fails if either
// reads past the buffer or counts the NUL).
BUILD_TEST_F(LeafTwins, NameMeasures)
{
    struct Case {
        std::string bytes;
        uint16_t strlen, no_wild;
    };
    const Case cases[] = {
        // clang-format off
        {std::string("\0", 1), 0, 0},
        {std::string("\\DIR\\FILE.TXT\0", 14), 13, 13},
        {std::string("\\DIR\\*.TXT\0", 11), 10, 0xFFFF},
        {std::string("\\DIR\\FILE?.TXT\0", 15), 14, 0xFFFF},
        {std::string("*\0", 2), 1, 0xFFFF},
        {std::string("AB\0*", 4), 2, 2},
        {std::string(sda_name_len - 1, 'N') + std::string("\0", 1), sda_name_len - 1, sda_name_len - 1},
        {std::string(sda_name_len, 'N') + "*MORE", sda_name_len, sda_name_len},
        // clang-format on
    };
    for (const Case& c : cases) {
        put(0x20, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(t->strlen_at(FarPtr{0x20, buf_seg}), c.strlen) << c.bytes;
        EXPECT_EQ(t->no_wild_at(FarPtr{0x20, buf_seg}), c.no_wild) << c.bytes;
    }
}

// The far move: between two segments, upward byte by byte (an overlapping
// move one byte up smears the first byte), nothing for a count of 0.
BUILD_TEST_F(LeafTwins, FarMove)
{
    Memory& mem = t->pc.machine.mem;
    const char text[] = "ABCDEF";
    put(0x40, text, 6);
    t->move(FarPtr{0x10, 0x6000}, FarPtr{0x40, buf_seg}, 6);
    char out[7] = {};
    mem.read(FarPtr{0x10, 0x6000}, out, 6);
    EXPECT_STREQ(out, "ABCDEF");
    t->move(FarPtr{0x41, buf_seg}, FarPtr{0x40, buf_seg}, 5);
    mem.read(FarPtr{0x40, buf_seg}, out, 6);
    EXPECT_STREQ(out, "AAAAAA");
    t->move(FarPtr{0x11, 0x6000}, FarPtr{0x10, 0x6000}, 0);
    EXPECT_EQ(mem.r8(FarPtr{0x11, 0x6000}), 'B');
}
