// The lab's packet driver; see packet_driver.h.
#include "lab/packet_driver.h"

#include <algorithm>

namespace {
// Answers a software interrupt in native code and carries frames between a Link and the receivers
// its callers register. The constructor lays out the handler bytes, a name and a stack in reserved
// memory, then hooks the vector; after that serve picks a function by AH, and a failing function
// reports through pd_fail. Arriving frames go from poll through deliver to upcall, and the handles
// granted by access_type decide which receiver gets them.
constexpr char signature[] = "PKT DRVR"; // with its NUL, 3 bytes into the handler
constexpr uint16_t image_bytes = 16;
constexpr char driver_name[] = "LABPKT";
constexpr uint16_t stack_bytes = 512;
constexpr uint16_t pd_version = 1;
constexpr uint8_t class_dix = 1;
constexpr uint16_t type_any = 0xFFFF;
constexpr uint16_t if_type = 1; // a generic DIX Ethernet card
constexpr uint8_t functionality_basic = 1;
constexpr uint16_t type_offset = 12; // packet type position in a frame
constexpr uint16_t max_type_len = 8;
constexpr uint16_t flags_if_off = 0x0002;

void pd_fail(CpuRegs& r, PdError e)
{
    // Only DH is replaced and DL survives: DX 1234h with error 9 becomes 0934h.
    r.dx = static_cast<uint16_t>((r.dx & 0x00FF) | (e << 8));
    r.set_cf(true);
}
} // namespace

PacketDriver::PacketDriver(Machine& m, Link& link, uint8_t int_no, MacAddr mac)
    : m_(m), link_(link), int_no_(int_no), mac_(mac)
{
    entry_ = m.reserve_rom(image_bytes);
    // The jump is two bytes long, so displacement 0Ah lands at offset 12, right after the 3 bytes
    // here and the 9 of the signature.
    const uint8_t jmp[3] = {0xEB, 0x0A, 0x90}; // short jump past the signature
    m.mem.write(entry_, jmp, sizeof jmp);
    m.mem.write(far_add(entry_, 3), signature, sizeof signature);
    name_ = m.reserve_rom(sizeof driver_name);
    m.mem.write(name_, driver_name, sizeof driver_name);
    stack_ = m.reserve_rom(stack_bytes);
    m.set_native(
        entry_, [this](Machine& mm, CpuRegs& r) { serve(mm, r); }, "packet driver");
    m.set_vector(int_no, entry_);
}

// The native handler captured this, so it must be gone before the object is.
PacketDriver::~PacketDriver() { m_.clear_native(entry_); }

PdHandle* PacketDriver::find(uint16_t id)
{
    auto it = std::find_if(handles_.begin(), handles_.end(), [id](const PdHandle& h) { return h.id == id; });
    return it == handles_.end() ? nullptr : &*it;
}

void PacketDriver::serve(Machine& m, CpuRegs& r)
{
    r.set_cf(false);
    switch (r.ah()) {
    case 1: driver_info(r); break;
    case 2: access_type(r); break;
    case 3: release_type(r); break;
    case 4: send_pkt(r); break;
    case 6: get_address(r); break;
    default: pd_fail(r, pd_err_bad_command); break;
    }
    // IRET takes FLAGS back from the caller's stack, which would lose the function's carry, so it
    // is saved first and set again afterwards.
    bool carry = r.cf();
    m.iret(r);
    r.set_cf(carry);
}

void PacketDriver::driver_info(CpuRegs& r)
{
    r.bx = pd_version;
    r.cx = static_cast<uint16_t>(class_dix << 8); // CH class, CL number 0
    r.dx = if_type;
    r.ds = name_.seg;
    r.si = name_.off;
    r.set_al(functionality_basic);
}

void PacketDriver::access_type(CpuRegs& r)
{
    if (refuse_access) return pd_fail(r, *refuse_access);
    if (r.al() != class_dix) return pd_fail(r, pd_err_no_class);
    if (r.bx != type_any && r.bx != if_type) return pd_fail(r, pd_err_no_type);
    if ((r.dx & 0xFF) != 0) return pd_fail(r, pd_err_no_number);
    // Checked before the read, so at most 8 bytes are taken from DS:SI.
    if (r.cx > max_type_len) return pd_fail(r, pd_err_bad_type);
    std::vector<uint8_t> type(r.cx);
    m_.mem.read(FarPtr{r.si, r.ds}, type.data(), type.size());
    for (const auto& h : handles_) {
        // Two handles may not claim overlapping types (one a prefix of the other).
        size_t n = std::min(h.type.size(), type.size());
        // Compares only the shorter length: 08 conflicts with 08 00, while 08 06 does not. An
        // empty type compares equal to everything, so it is granted only while no other handle
        // exists.
        if (std::equal(type.begin(), type.begin() + static_cast<long>(n), h.type.begin()))
            return pd_fail(r, pd_err_type_inuse);
    }
    if (handles_.size() >= max_handles) return pd_fail(r, pd_err_no_space);
    handles_.push_back(PdHandle{next_handle_++, type, FarPtr{r.di, r.es}});
    r.ax = handles_.back().id;
}

void PacketDriver::release_type(CpuRegs& r)
{
    auto it = std::find_if(handles_.begin(), handles_.end(), [&](const PdHandle& h) { return h.id == r.bx; });
    if (it == handles_.end()) return pd_fail(r, pd_err_bad_handle);
    handles_.erase(it);
}

void PacketDriver::send_pkt(CpuRegs& r)
{
    if (refuse_send || r.cx < min_frame || r.cx > max_frame) {
        ++counters_.send_refused;
        return pd_fail(r, pd_err_cant_send);
    }
    Frame f(r.cx);
    m_.mem.read(FarPtr{r.si, r.ds}, f.data(), f.size());
    ++counters_.sent;
    link_.send(f);
}

void PacketDriver::get_address(CpuRegs& r)
{
    if (!find(r.bx)) return pd_fail(r, pd_err_bad_handle);
    if (r.cx < mac_.size()) return pd_fail(r, pd_err_no_space);
    m_.mem.write(FarPtr{r.di, r.es}, mac_.data(), mac_.size());
    r.cx = static_cast<uint16_t>(mac_.size());
}

void PacketDriver::poll()
{
    // With interrupts disabled the driver's receive interrupt waits.
    if (in_upcall_ || !m_.interrupts_enabled) return;
    Frame f;
    // The limit is tested before receive, so a frame beyond it stays on the link for a later poll
    // instead of being taken and lost.
    for (size_t n = 0; (frames_per_poll == 0 || n < frames_per_poll) && link_.receive(f); ++n) deliver(f);
}

void PacketDriver::deliver(const Frame& f)
{
    // The upper bound is what CX can hold when the length is passed to the receiver.
    if (f.size() < min_frame || f.size() > 0xFFFF) {
        ++counters_.unclaimed;
        return;
    }
    for (const auto& h : handles_) {
        // The size test comes first so the comparison cannot run past a short frame; a 14-byte
        // frame cannot match a 3-byte type.
        if (f.size() >= type_offset + h.type.size() &&
            std::equal(h.type.begin(), h.type.end(), f.begin() + type_offset)) {
            PdHandle copy = h; // the receiver may release the handle
            upcall(copy, f);
            // The loop must end here, because a receiver that released or added a handle may have
            // invalidated its iterator.
            return;
        }
    }
    ++counters_.unclaimed;
}

void PacketDriver::upcall(const PdHandle& h, const Frame& f)
{
    in_upcall_ = true;
    // Clears the flag on every way out, including the early return for a null buffer; left set, it
    // would make poll return at once from then on.
    struct Reset {
        bool& b;
        ~Reset() { b = false; }
    } reset{in_upcall_};
    auto regs = [&](uint16_t ax) {
        CpuRegs c;
        c.ax = ax;
        c.bx = h.id;
        c.cx = static_cast<uint16_t>(f.size());
        c.ds = c.es = c.ss = stack_.seg;
        // The stack grows down, so SP starts just past its last byte.
        c.sp = static_cast<uint16_t>(stack_.off + stack_bytes);
        c.flags = flags_if_off; // the receiver runs inside the driver's interrupt
        return c;
    };
    CpuRegs first = regs(0);
    m_.far_call(h.receiver, first);
    FarPtr buf{first.di, first.es};
    if (far_is_null(buf)) {
        ++counters_.refused;
        return;
    }
    m_.mem.write(buf, f.data(), f.size());
    // Starts from fresh registers, so nothing the receiver left behind in the first call reaches
    // the second.
    CpuRegs second = regs(1);
    second.ds = buf.seg;
    second.si = buf.off;
    m_.far_call(h.receiver, second);
    ++counters_.received;
}
