// The default INT 2Fh handler: the redirector installation check and the
// install checks of foreign multiplex owners; everything else unchanged.
#include <gtest/gtest.h>

#include "dos_lab.h"

namespace {
class Multiplex : public DosLab {
protected:
    CpuRegs int2f(uint16_t ax, uint16_t bx = 0x1111, uint16_t cx = 0x2222)
    {
        CpuRegs r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = 0x3333;
        return call(0x2F, r);
    }
};
} // namespace

TEST_F(Multiplex, FreeIdAnswersZero)
{
    CpuRegs out = int2f(0xC000);
    EXPECT_EQ(out.ax, 0xC000);
    EXPECT_EQ(out.bx, 0x1111);
    EXPECT_EQ(out.cx, 0x2222);
}

TEST_F(Multiplex, ForeignOwnerAnswersWithItsWords)
{
    dos.multiplex().set_owner(0xC5, MuxOwner{0xFF, 0xABCD, 0x1234});
    dos.multiplex().set_owner(0xC6, MuxOwner{0x01, 0, 0});
    CpuRegs out = int2f(0xC500);
    EXPECT_EQ(out.ax, 0xC5FF);
    EXPECT_EQ(out.bx, 0xABCD);
    EXPECT_EQ(out.cx, 0x1234);
    EXPECT_EQ(out.dx, 0x3333);
    EXPECT_EQ(int2f(0xC600).al(), 0x01);
    // Other calls on the id are not the install check: unchanged.
    EXPECT_EQ(int2f(0xC501).ax, 0xC501);
    dos.multiplex().clear_owner(0xC5);
    EXPECT_EQ(int2f(0xC500).al(), 0x00);
}

TEST_F(Multiplex, RedirectorInstallationCheck)
{
    EXPECT_EQ(int2f(0x1100).ax, 0x1100) << "no answer by default: AL=00h";
    dos.multiplex().answer_1100 = 0x0001;
    EXPECT_EQ(int2f(0x1100).ax, 0x0001);
    dos.multiplex().answer_1100 = 0x00FF;
    EXPECT_EQ(int2f(0x1100).ax, 0x00FF);
}

TEST_F(Multiplex, FlagsComeBackAsTheCallerLeftThem)
{
    CpuRegs r;
    r.ax = 0x1100;
    r.flags = 0x0203;
    CpuRegs out = call(0x2F, r);
    EXPECT_EQ(out.flags, 0x0203);
}
