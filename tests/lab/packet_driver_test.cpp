// The lab packet driver: its signature, the functions the DOS program uses
// with their refusals, and the two-call receiver upcall, with a receiver
// written as native code at a lab address (as an emulated one would sit).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lab/link_pair.h"
#include "lab/machine.h"
#include "lab/packet_driver.h"

namespace {

// Each test drives the driver as a DOS program would: it fills registers, raises interrupt 60h
// through pd_call and reads the carry flag and DH. The driver owns end a of the link, and the test
// plays the network at end b. Incoming frames reach the driver through poll(), or directly through
// deliver(), and go on to the receiver that access() registered, which logs its calls in the
// fixture. Tests that expect an upcall must therefore call access() first.
const MacAddr mac{0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
constexpr uint16_t buf_seg = 0x5000;
// FarPtr takes the offset first and the segment second, so this is 6000:0000.
const FarPtr receiver{0x0000, 0x6000};
// Kept in wire order, high byte first, because it is matched against frame bytes 12 and 13.
const uint8_t our_type[2] = {0x88, 0xB5};

class Driver : public ::testing::Test {
protected:
    Machine m;
    LinkPair link;
    // Built from m and link, so it has to be declared after both.
    PacketDriver pd{m, link.a(), 0x60, mac};

    struct Call {
        uint16_t ax, bx, cx, ds, si;
        // Bit 9 of the flags (mask 200h), the interrupt flag at the moment of the upcall.
        bool if_on;
    };
    std::vector<Call> calls;
    FarPtr answer{0x0100, buf_seg}; // where the receiver wants the frame

    void SetUp() override
    {
        // Offset 0 of buf_seg is where access() points DS:SI, so the type bytes must be there
        // before the first call.
        m.mem.write(FarPtr{0, buf_seg}, our_type, 2);
        m.set_native(
            receiver,
            [this](Machine& mm, CpuRegs& r) {
                calls.push_back(Call{r.ax, r.bx, r.cx, r.ds, r.si, (r.flags & 0x200) != 0});
                // Only the first call, AX = 0, asks for a buffer. ES:DI carries the answer, and
                // 0:0 there refuses the frame.
                if (r.ax == 0) {
                    r.es = answer.seg;
                    r.di = answer.off;
                }
                // The driver reaches the receiver by a far call, so the native code has to return
                // the same way to leave the stack balanced.
                mm.retf(r);
            },
            "test receiver");
    }

    // Works on a copy of the registers, so a test can change one field of its own set and call
    // again. The interrupt pushes its return frame, so SS:SP must point to a usable stack first.
    CpuRegs pd_call(CpuRegs r)
    {
        r.ss = Machine::native_stack_seg;
        r.sp = Machine::native_stack_top;
        m.interrupt(0x60, r);
        return r;
    }
    // The defaults form a request that is granted, so a refusal test changes just the argument it
    // is about.
    CpuRegs access(uint8_t cls = 1, uint16_t type = 0xFFFF, uint16_t len = 2, uint8_t number = 0)
    {
        CpuRegs r;
        r.ax = static_cast<uint16_t>(0x0200 | cls);
        r.bx = type;
        r.dx = number;
        r.ds = buf_seg;
        r.si = 0;
        r.cx = len;
        r.es = receiver.seg;
        r.di = receiver.off;
        return pd_call(r);
    }
    uint8_t dh(const CpuRegs& r) { return static_cast<uint8_t>(r.dx >> 8); }
};

// n must be at least 14, because the type is written at bytes 12 and 13.
Frame typed_frame(size_t n, uint8_t hi = 0x88, uint8_t lo = 0xB5)
{
    Frame f(n, 0x42);
    f[12] = hi;
    f[13] = lo;
    return f;
}

} // namespace

TEST_F(Driver, SignatureThreeBytesIntoTheHandler)
{
    FarPtr v = m.vector(0x60);
    EXPECT_EQ(v.seg, pd.entry().seg);
    // Eight characters are read into nine zeroed bytes, so the string stays terminated.
    char sig[9] = {};
    m.mem.read(far_add(v, 3), sig, 8);
    EXPECT_STREQ(sig, "PKT DRVR");
}

TEST_F(Driver, DriverInfo)
{
    CpuRegs r;
    r.ax = 0x01FF;
    CpuRegs out = pd_call(r);
    EXPECT_FALSE(out.cf());
    EXPECT_EQ(out.cx >> 8, 1) << "class DIX Ethernet";
}

TEST_F(Driver, AccessTypeGrantsAndRefuses)
{
    CpuRegs ok = access();
    ASSERT_FALSE(ok.cf());
    EXPECT_EQ(pd.handles().size(), 1u);
    EXPECT_EQ(pd.handles()[0].id, ok.ax);
    EXPECT_EQ(pd.handles()[0].type, std::vector<uint8_t>(our_type, our_type + 2));

    struct Case {
        const char* what;
        CpuRegs out;
        uint8_t err;
    };
    // The calls run in order as the table is built, while the first handle still holds the type.
    // The class, interface type and number rows thus also show that those errors win over the one
    // for a type in use.
    const Case cases[] = {
        // clang-format off
        {"type already taken", access(), pd_err_type_inuse},
        {"other class", access(6), pd_err_no_class},
        {"other interface type", access(1, 0x0099), pd_err_no_type},
        {"other interface number", access(1, 0xFFFF, 2, 1), pd_err_no_number},
        {"type too long", access(1, 0xFFFF, 9), pd_err_bad_type},
        // clang-format on
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.out.cf()) << c.what;
        EXPECT_EQ(dh(c.out), c.err) << c.what;
    }
    EXPECT_EQ(pd.handles().size(), 1u);
}

TEST_F(Driver, ForcedRefusal)
{
    pd.refuse_access = pd_err_no_space;
    CpuRegs out = access();
    EXPECT_TRUE(out.cf());
    EXPECT_EQ(dh(out), pd_err_no_space);
    EXPECT_TRUE(pd.handles().empty());
}

TEST_F(Driver, ReleaseType)
{
    uint16_t h = access().ax;
    CpuRegs r;
    r.ax = 0x0300;
    // Only one handle has been granted, so the next number belongs to nobody.
    r.bx = static_cast<uint16_t>(h + 1);
    CpuRegs bad = pd_call(r);
    EXPECT_TRUE(bad.cf());
    EXPECT_EQ(dh(bad), pd_err_bad_handle);
    r.bx = h;
    EXPECT_FALSE(pd_call(r).cf());
    EXPECT_TRUE(pd.handles().empty());
    EXPECT_FALSE(access().cf()) << "the type is free again";
}

TEST_F(Driver, SendPutsTheFrameOnTheLink)
{
    Frame f = typed_frame(60);
    m.mem.write(FarPtr{0x200, buf_seg}, f.data(), f.size());
    CpuRegs r;
    r.ax = 0x0400;
    r.ds = buf_seg;
    r.si = 0x200;
    r.cx = 60;
    EXPECT_FALSE(pd_call(r).cf());
    Frame got;
    ASSERT_TRUE(link.b().receive(got));
    EXPECT_EQ(got, f);

    // One byte over the longest Ethernet frame without its checksum: 14 + 1500 = 1514.
    r.cx = 1515;
    CpuRegs big = pd_call(r);
    EXPECT_TRUE(big.cf());
    EXPECT_EQ(dh(big), pd_err_cant_send);
    pd.refuse_send = true;
    r.cx = 60;
    EXPECT_TRUE(pd_call(r).cf());
    // Covers both failed sends: neither the oversized frame nor the refused one may have reached
    // the link.
    EXPECT_FALSE(link.b().receive(got));
}

TEST_F(Driver, GetAddress)
{
    uint16_t h = access().ax;
    CpuRegs r;
    r.ax = 0x0600;
    r.bx = h;
    r.es = buf_seg;
    r.di = 0x300;
    r.cx = 6;
    CpuRegs out = pd_call(r);
    EXPECT_FALSE(out.cf());
    EXPECT_EQ(out.cx, 6);
    MacAddr got;
    m.mem.read(FarPtr{0x300, buf_seg}, got.data(), 6);
    EXPECT_EQ(got, mac);
    // A buffer of five bytes cannot hold the six-byte address, so the call must fail.
    r.cx = 5;
    EXPECT_TRUE(pd_call(r).cf());
    r.cx = 6;
    r.bx = static_cast<uint16_t>(h + 7);
    EXPECT_TRUE(pd_call(r).cf());
}

TEST_F(Driver, UnknownFunctionIsABadCommand)
{
    CpuRegs r;
    r.ax = 0x1400;
    CpuRegs out = pd_call(r);
    EXPECT_TRUE(out.cf());
    EXPECT_EQ(dh(out), pd_err_bad_command);
}

TEST_F(Driver, ReceiverIsCalledTwiceAroundTheCopy)
{
    uint16_t h = access().ax;
    Frame f = typed_frame(70);
    // Marks the last byte, which would otherwise be 42h like the filler, so a copy that stops
    // short of 70 bytes is noticed.
    f[69] = 0x99;
    link.b().send(f);
    pd.poll();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].ax, 0);
    EXPECT_EQ(calls[0].bx, h);
    EXPECT_EQ(calls[0].cx, 70);
    EXPECT_FALSE(calls[0].if_on) << "the receiver runs with interrupts off";
    EXPECT_EQ(calls[1].ax, 1);
    EXPECT_EQ(calls[1].cx, 70);
    EXPECT_EQ(calls[1].ds, answer.seg);
    EXPECT_EQ(calls[1].si, answer.off);
    EXPECT_EQ(m.mem.r8(far_add(answer, 69)), 0x99);
    EXPECT_EQ(pd.counters().received, 1u);
}

TEST_F(Driver, RefusedFrameIsNotCopied)
{
    access();
    answer = FarPtr{0, 0};
    // 0:0 is also the start of the interrupt vector table, so a driver that copied despite the
    // refusal would overwrite a vector.
    uint8_t ivt0 = m.mem.r8(FarPtr{0, 0});
    pd.deliver(typed_frame(70));
    EXPECT_EQ(calls.size(), 1u) << "no second call after a refusal";
    EXPECT_EQ(m.mem.r8(FarPtr{0, 0}), ivt0);
    EXPECT_EQ(pd.counters().refused, 1u);
}

TEST_F(Driver, FramesOfOtherTypesAndRuntsAreNotOffered)
{
    access();
    pd.deliver(typed_frame(70, 0x08, 0x00));
    // At 13 bytes the frame ends after the first type byte, so there is no whole type to compare.
    pd.deliver(Frame(13, 0x88));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(pd.counters().unclaimed, 2u);
}

TEST_F(Driver, FramesWaitWhileInterruptsAreDisabled)
{
    access();
    link.b().send(typed_frame(60));
    m.interrupts_enabled = false;
    pd.poll();
    // The frame must stay queued rather than be lost, since the later poll still has to deliver
    // it.
    EXPECT_TRUE(calls.empty());
    m.interrupts_enabled = true;
    pd.poll();
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(Driver, OneFramePerPollWhenAsked)
{
    access();
    pd.frames_per_poll = 1;
    link.b().send(typed_frame(60));
    link.b().send(typed_frame(61));
    pd.poll();
    // Each accepted frame makes two upcalls, so the count goes to 2 and then to 4.
    EXPECT_EQ(calls.size(), 2u);
    pd.poll();
    EXPECT_EQ(calls.size(), 4u);
}
