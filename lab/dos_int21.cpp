// INT 21h services of the lab DOS: the ones the DOS program calls (print,
// vectors, version (with OpenDOS's own call), memory, process end, list of lists, allocation
// strategy, SDA, PSP) and the few a loaded program's start-up needs (DTA).
// A service that reports through the carry flag sets it in the flags the
// IRET restores, as DOS does; the others leave the caller's flags alone.
// Anything else answers CF set, AX=1 (invalid function) and is recorded.
#include "lab/dos_kernel.h"

#include <algorithm>

#include "state/dos_layout.h"
#include "wire/dos_errors.h"

namespace {
constexpr uint32_t print_limit = 0x10000; // a text without '$' stops at the segment's end
constexpr uint16_t sda_swap_in_dos = sda_size;
constexpr uint16_t sda_swap_always = 0x1A;
constexpr uint8_t true_version_unsupported = 0xFF;
constexpr uint8_t boot_drive_c = 3;
constexpr uint16_t drdos_version_call = 0x4452; // AX: OpenDOS / DR-DOS answer with CF clear
constexpr uint16_t opendos_version_code = 0x1072;
constexpr uint8_t strategy_upper_only = 0x40;
constexpr uint8_t strategy_upper_first = 0x80;
constexpr uint8_t strategy_upper_bits = strategy_upper_only | strategy_upper_first;

// AH=30h's BH: Microsoft, FreeDOS's own number, or IBM's for OpenDOS.
uint8_t oem_number(DosFlavour f)
{
    switch (f) {
    case DosFlavour::freedos: return 0xFD;
    case DosFlavour::opendos: return 0x00;
    default: return 0xFF;
    }
}

} // namespace

void DosKernel::set_carry(CpuRegs& r, bool on)
{
    r.set_cf(on);
    carry_set_ = true;
}

void DosKernel::fail(CpuRegs& r, uint16_t code)
{
    r.ax = code;
    set_carry(r, true);
}

void DosKernel::print_dollar(FarPtr text)
{
    std::string s;
    for (uint32_t i = 0; i < print_limit; ++i) {
        char c = static_cast<char>(m_.mem.r8(far_add(text, static_cast<uint16_t>(i))));
        if (c == '$') break;
        s += c;
    }
    console_ += s;
    if (on_print) on_print(s);
}

void DosKernel::set_strategy_word(uint8_t w)
{
    strategy_ = static_cast<AllocStrategy>(w & 3);
    strategy_upper_ = static_cast<uint8_t>(w & strategy_upper_bits);
}

void DosKernel::load_high()
{
    arena_.set_upper_linked(true);
    strategy_upper_ = strategy_upper_first;
}

bool DosKernel::upper_first() const { return strategy_upper_ != 0 && arena_.upper_linked(); }

// With the UMBs linked, the upper-memory bits search them first (and with
// 80h conventional memory after them). Otherwise the two kernels differ:
// MS-DOS keeps a low-memory strategy to conventional memory even with the
// UMBs linked, FreeDOS walks the chain as far as it is linked, so that a
// last fit lands in upper memory there.
MemResult DosKernel::allocate(uint16_t paras, uint16_t owner, AllocStrategy fit)
{
    if (upper_first()) {
        MemResult high = arena_.allocate(paras, owner, fit, ArenaPart::high);
        if (!high.error || strategy_upper_ == strategy_upper_only) return high;
        MemResult low = arena_.allocate(paras, owner, fit, ArenaPart::low);
        if (low.error == err_no_memory) low.max = std::max(low.max, high.max);
        return low;
    }
    return arena_.allocate(paras, owner, fit, cfg_.flavour == DosFlavour::msdos ? ArenaPart::low : ArenaPart::chain);
}

// AX=5800h/5801h strategy, AX=5802h/5803h the UMB link. The link calls fail
// with error 1 on a machine without upper memory, as DOS without DOS=UMB
// answers them.
bool DosKernel::int21_strategy(CpuRegs& r)
{
    switch (r.al()) {
    case 0x00:
        r.ax = strategy_word();
        set_carry(r, false);
        return true;
    case 0x01:
        if ((r.bx & 0xFF3F) <= 2 && (r.bx & strategy_upper_bits) != strategy_upper_bits) {
            set_strategy_word(static_cast<uint8_t>(r.bx));
            set_carry(r, false);
        } else {
            fail(r, err_invalid_function);
        }
        return true;
    case 0x02:
        r.set_al(arena_.upper_linked() ? 1 : 0);
        set_carry(r, false);
        return true;
    case 0x03:
        if (!arena_.has_upper() || r.bx > 1) {
            fail(r, err_invalid_function);
        } else {
            arena_.set_upper_linked(r.bx == 1);
            set_carry(r, false);
        }
        return true;
    default: fail(r, err_invalid_function); return true;
    }
}

bool DosKernel::int21_memory(CpuRegs& r)
{
    switch (r.ah()) {
    case 0x48: {
        MemResult res = allocate(r.bx, current_psp(), strategy_);
        if (res.error) {
            fail(r, res.error);
            r.bx = res.max;
        } else {
            r.ax = res.seg;
            set_carry(r, false);
        }
        return true;
    }
    case 0x49: {
        uint16_t err = arena_.free(r.es);
        if (err)
            fail(r, err);
        else
            set_carry(r, false);
        return true;
    }
    case 0x4A: {
        MemResult res = arena_.resize(r.es, r.bx);
        if (res.error) {
            fail(r, res.error);
            if (res.error == err_no_memory) r.bx = res.max;
        } else {
            set_carry(r, false);
        }
        return true;
    }
    case 0x58: return int21_strategy(r);
    default: return false;
    }
}

bool DosKernel::int21_process(CpuRegs& r)
{
    switch (r.ah()) {
    case 0x4C: end_process(r.al(), false, 0);
    case 0x31: end_process(r.al(), true, r.dx);
    case 0x50: set_current_psp(r.bx); return true;
    case 0x51:
    case 0x62: r.bx = current_psp(); return true;
    case 0x1A: set_dta(FarPtr{r.dx, r.ds}); return true;
    case 0x2F: {
        FarPtr d = dta();
        r.es = d.seg;
        r.bx = d.off;
        return true;
    }
    default: return false;
    }
}

bool DosKernel::int21_info(CpuRegs& r)
{
    switch (r.ah()) {
    case 0x09: print_dollar(FarPtr{r.dx, r.ds}); return true;
    case 0x25: m_.set_vector(r.al(), FarPtr{r.dx, r.ds}); return true;
    case 0x35: {
        FarPtr v = m_.vector(r.al());
        r.es = v.seg;
        r.bx = v.off;
        return true;
    }
    case 0x30:
        r.ax = static_cast<uint16_t>(cfg_.version_major | (cfg_.version_minor << 8));
        r.bx = static_cast<uint16_t>(oem_number(cfg_.flavour) << 8); // no serial
        r.cx = 0;
        return true;
    case 0x33:
        if (r.al() == 0x06) {
            if (!cfg_.true_version_supported) {
                r.set_al(true_version_unsupported);
            } else {
                r.bx = static_cast<uint16_t>(cfg_.version_major | (cfg_.version_minor << 8));
                r.dx = 0;
            }
        } else if (r.al() == 0x05) {
            r.dx = static_cast<uint16_t>((r.dx & 0xFF00) | boot_drive_c);
        } else if (r.al() <= 0x01) {
            r.dx = static_cast<uint16_t>(r.dx & 0xFF00); // Ctrl-Break checking off
        } else {
            r.set_al(0xFF);
        }
        return true;
    case 0x44:
        if (r.ax != drdos_version_call || cfg_.flavour != DosFlavour::opendos) return false;
        r.ax = opendos_version_code;
        set_carry(r, false);
        return true;
    case 0x52: {
        FarPtr lol = list_of_lists();
        r.es = lol.seg;
        r.bx = lol.off;
        return true;
    }
    case 0x66: {
        // The code page: the active one in BX, the one the machine started
        // with in DX (one and the same here).
        if (r.al() != 0x01 || !cfg_.code_page_call) return false;
        uint16_t page = national_table(cfg_).code_page;
        r.bx = page;
        r.dx = page;
        set_carry(r, false);
        return true;
    }
    case 0x5D:
        if (r.al() != 0x06) return false;
        r.ds = sda().seg;
        r.si = sda().off;
        r.cx = sda_swap_in_dos;
        r.dx = sda_swap_always;
        set_carry(r, false);
        return true;
    default: return false;
    }
}

void DosKernel::int21(Machine& m, CpuRegs& r)
{
    carry_set_ = false;
    bool done = int21_memory(r) || int21_process(r) || int21_info(r);
    if (!done) {
        unsupported_.push_back(r.ax);
        fail(r, err_invalid_function);
    }
    bool carry = r.cf();
    m.iret(r);
    if (carry_set_) r.set_cf(carry);
}
