// The lab DOS's file services for network drives; see dos_files.h.
//
// DOS calls INT 2Fh from its own stack with SS = DS = its data segment; the
// lab keeps that stack in the gap between the SDA and the CDS array. The
// stack parameter of set attributes and open/create is pushed just before
// the interrupt and dropped after it, as DOS does, so the redirector finds it
// directly above the interrupt frame.
#include "lab/dos_files.h"

#include <cctype>

#include "redirector/subfn.h"
#include "state/dos_layout.h"
#include "wire/payloads.h"

namespace {

// DOS's stack for redirector calls: the free paragraphs between the SDA and
// the CDS array of the lab kernel's data segment.
constexpr uint16_t dos_stack_bottom = dos_sda_offset + sda_size;
constexpr uint16_t dos_stack_top = dos_cds_offset;
static_assert(dos_stack_top - dos_stack_bottom >= 0x80, "DOS stack too small");

// FreeDOS runs find first/next on a search block in its SDA and copies it to
// the caller's DTA afterwards. The lab puts that block behind the SDA fields
// the program knows.
constexpr uint16_t freedos_search_block = 0x2E4;
static_assert(freedos_search_block + sdb_size <= sda_size);

// The caller's DTA after a find: the search block, then the entry found.
constexpr uint16_t dta_found_attr = 0x15;
constexpr uint16_t dta_found_time = 0x16;
constexpr uint16_t dta_found_date = 0x18;
constexpr uint16_t dta_found_size = 0x1A;
constexpr uint16_t dta_found_name = 0x1E; // 13 bytes: "NAME.EXT", NUL
constexpr uint16_t dta_found_name_len = 13;

// DOS keeps the code of the last failed call in the SDA; INT 21h AH=59h
// reads it back.
constexpr uint16_t sda_extended_error = 0x04;

constexpr uint16_t sft_busy = 0xFFFF;        // sft_handles while an open is in progress
constexpr uint16_t sft_mode_create = 0x0002; // create opens read/write
constexpr uint8_t share_mode_mask = 0x70;
constexpr uint8_t share_deny_read = 0x30;
constexpr uint8_t share_deny_none = 0x40;
constexpr uint8_t ext_mode_bits = 0x7F; // AX=6C00h: BX bits that reach the SFT

// The creation word of a create (17h): the attributes with archive, and
// "create new only" in the high byte for AH=5Bh, as every kernel sends them.
constexpr uint16_t create_archive = 0x20;
constexpr uint16_t create_word_new = create_new_only << create_how_shift;

// AX=6C00h's action: what to do when the file exists (low nibble: fail,
// open, replace) and when it does not (next nibble: fail, create).
constexpr uint8_t action_if_exists_mask = 0x0F;
constexpr uint8_t action_exists_fail = 0, action_exists_open = 1, action_exists_replace = 2;
constexpr uint8_t action_missing_shift = 4;
constexpr uint8_t action_missing_create = 1;
constexpr uint16_t taken_opened = 1, taken_created = 2, taken_replaced = 3;

// MS-DOS 7 and 8 save the INT 21h caller's registers on the kernel's stack
// and keep their address in the SDA; the lab puts that record at the bottom
// of DOS's stack, below anything a redirector call pushes.
constexpr uint16_t msdos7_user_regs = dos_stack_bottom;
constexpr uint16_t user_regs_len = 24; // AX BX CX DX SI DI BP DS ES IP CS FLAGS
static_assert(dos_stack_top - msdos7_user_regs >= user_regs_len + 0x60, "no room for the caller's registers");

constexpr uint16_t transfer_paras = 0x1000; // 64 KiB: any count a DOS call can carry

constexpr uint16_t qualify_name_at = 0xFF00;
constexpr uint16_t name_max = sda_name_len - 1; // fully qualified name without its NUL

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

constexpr unsigned char first_national_byte = 0x80;
constexpr unsigned char e5_byte = 0xE5;
constexpr char e5_stand_in = 0x05;

// Upper case as the kernel's file-name table gives it.
char name_upper(const lab::KernelUpcase& t, char c)
{
    auto b = static_cast<unsigned char>(c);
    return b >= first_national_byte ? static_cast<char>(t.high[b - first_national_byte]) : upper(c);
}

// One path component in the form DOS keeps: upper case, name cut to 8 and
// extension to 3 characters, '*' filled out with '?'. Empty on a component
// DOS refuses (a second dot).
std::string dos_component(const std::string& comp, const lab::KernelUpcase& table)
{
    size_t dot = comp.find('.');
    std::string base = comp.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : comp.substr(dot + 1);
    if (ext.find('.') != std::string::npos) return "";
    auto cut = [&table](std::string s, size_t len) {
        std::string out;
        for (char c : s) {
            if (out.size() == len) break;
            if (c == '*') {
                out.append(len - out.size(), '?');
                break;
            }
            out += name_upper(table, c);
        }
        return out;
    };
    base = cut(base, fcb_base_len);
    ext = cut(ext, fcb_ext_len);
    if (base.empty() && ext.empty()) return "";
    return ext.empty() ? base : base + "." + ext;
}

std::vector<std::string> split_path(const std::string& s)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == '\\' || c == '/') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

std::string fcb_to_text(const uint8_t* fcb)
{
    std::string base(reinterpret_cast<const char*>(fcb), fcb_base_len);
    std::string ext(reinterpret_cast<const char*>(fcb + fcb_base_len), fcb_ext_len);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

} // namespace

DosFiles::DosFiles(DosKernel& k) : k_(k), mem_(k.machine().mem) {}

uint8_t DosFiles::current_drive() const { return mem_.r8(far_add(k_.sda(), sda_current_drive)); }

bool DosFiles::network_drive(uint8_t drive) const
{
    return drive < k_.cds_entries() && (mem_.r16(far_add(k_.cds(drive), cds_flags)) & cds_flags_network);
}

std::string DosFiles::current_dir(uint8_t drive) const
{
    std::string s;
    FarPtr p = far_add(k_.cds(drive), cds_path);
    for (uint16_t i = 0; i < cds_path_len; ++i) {
        char c = static_cast<char>(mem_.r8(far_add(p, i)));
        if (!c) break;
        s += c;
    }
    return s;
}

std::string DosFiles::canonical(const std::string& path, uint16_t& err, bool keep_doubled) const
{
    err = 0;
    uint8_t drive = current_drive();
    std::string rest = path;
    if (path.size() >= 2 && path[1] == ':') {
        char c = upper(path[0]);
        if (c < 'A' || c > 'Z') {
            err = err_invalid_drive;
            return "";
        }
        drive = static_cast<uint8_t>(c - 'A');
        rest = path.substr(2);
    }
    if (drive >= k_.cds_entries() || mem_.r16(far_add(k_.cds(drive), cds_flags)) == 0) {
        err = err_invalid_drive;
        return "";
    }
    std::vector<std::string> parts;
    if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) {
        std::string cur = current_dir(drive);
        for (const std::string& c : split_path(cur.size() > 3 ? cur.substr(3) : ""))
            if (!c.empty()) parts.push_back(c);
    }
    const std::vector<std::string> given = split_path(rest);
    for (size_t i = 0; i < given.size(); ++i) {
        const std::string& c = given[i];
        if (c.empty() && keep_doubled && i > 0 && i + 1 < given.size() && !given[i - 1].empty() && !parts.empty()) {
            parts.push_back(c); // joined below as a second backslash
            continue;
        }
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            while (!parts.empty() && parts.back().empty()) parts.pop_back();
            if (parts.empty()) {
                err = err_path_not_found;
                return "";
            }
            parts.pop_back();
            continue;
        }
        std::string d = dos_component(c, national_table(k_.config()));
        if (d.empty()) {
            err = err_path_not_found;
            return "";
        }
        // MS-DOS writes a first byte E5h as 05h, as its FAT stores it (E5h
        // marks a free entry there); FreeDOS and OpenDOS keep E5h.
        bool msdos = k_.config().flavour == DosFlavour::msdos || k_.config().flavour == DosFlavour::msdos7;
        if (msdos && static_cast<unsigned char>(d[0]) == e5_byte) d[0] = e5_stand_in;
        parts.push_back(d);
    }
    std::string out{static_cast<char>('A' + drive), ':', '\\'};
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
    if (out.size() > name_max) {
        err = err_path_not_found;
        return "";
    }
    return out;
}

bool DosFiles::ask_qualify(const std::string& path, uint8_t dos_function)
{
    // The name as a program holds it: in the top 256 bytes of the transfer
    // buffer, above any read or write the shell makes.
    FarPtr name = far_add(transfer_buffer(), qualify_name_at);
    if (path.size() >= sda_name_len) return false;
    mem_.write(name, path.c_str(), path.size() + 1);
    mem_.w8(far_add(k_.sda(), sda_dos_function), dos_function);
    CpuRegs r = dos_regs();
    r.ax = static_cast<uint16_t>((redir_ah << 8) | sub_qualify);
    r.ds = name.seg;
    r.si = name.off;
    FarPtr out = far_add(k_.sda(), sda_fn1);
    r.es = out.seg;
    r.di = out.off;
    r.flags |= 1; // the end of the chain answers nothing: CF stays set, as the kernel's own handler leaves it
    k_.machine().interrupt(0x2F, r);
    return !r.cf();
}

std::string DosFiles::truename(const std::string& path, uint16_t& err)
{
    err = 0;
    if (k_.config().flavour != DosFlavour::opendos) return canonical(path, err);
    if (ask_qualify(path, dos_fn_truename)) {
        std::string s;
        for (uint16_t i = 0; i < sda_name_len; ++i) {
            char c = static_cast<char>(mem_.r8(far_add(k_.sda(), static_cast<uint16_t>(sda_fn1 + i))));
            if (!c) break;
            s += c;
        }
        return s;
    }
    std::string full = canonical(path, err);
    if (!err && network_drive(static_cast<uint8_t>(full[0] - 'A'))) {
        err = err_invalid_drive;
        return "";
    }
    return full;
}

DosFiles::Named DosFiles::prepare_name(const std::string& path, uint16_t sda_field)
{
    Named n;
    // OpenDOS asks the redirector to qualify every name. An answer would make
    // the kernel take the name for one without a CDS (the real kernel then
    // refuses CD, and asks find first and create by other calls); the lab
    // refuses such a name with "path not found". The function in progress
    // is not TRUENAME's; 0 stands for all of them.
    if (k_.config().flavour == DosFlavour::opendos && ask_qualify(path, 0)) {
        n.err = err_path_not_found;
        return n;
    }
    const DosFlavour fl = k_.config().flavour;
    std::string full = canonical(path, n.err, fl == DosFlavour::opendos);
    if (n.err) return n;
    n.drive = static_cast<uint8_t>(full[0] - 'A');
    if (!network_drive(n.drive)) {
        n.err = err_path_not_found; // the lab models no local disks
        return n;
    }
    // FreeDOS and MS-DOS 7 and 8 hand over a name that ends in a backslash
    // with it ("F:\\SUB\\"); OpenDOS drops it, as the model's canonical form
    // does.
    const char last = path.empty() ? 0 : path.back();
    if ((fl == DosFlavour::freedos || fl == DosFlavour::msdos7) && full.size() > 3 && (last == '\\' || last == '/'))
        full += '\\';
    mem_.write(far_add(k_.sda(), sda_field), full.c_str(), full.size() + 1);
    mem_.wfar(far_add(k_.sda(), sda_cur_cds), k_.cds(n.drive));
    return n;
}

CpuRegs DosFiles::dos_regs() const
{
    CpuRegs r;
    r.ds = r.ss = dos_data_seg;
    r.sp = dos_stack_top;
    r.flags = 0x0202;
    return r;
}

uint16_t DosFiles::call(uint8_t sub, CpuRegs& r, bool with_stack_word, uint16_t stack_word)
{
    Machine& m = k_.machine();
    r.ax = static_cast<uint16_t>((redir_ah << 8) | sub);
    if (with_stack_word) m.push(r, stack_word);
    m.interrupt(0x2F, r);
    if (with_stack_word) m.pop(r);
    last_ = r;
    ++requests_;
    if (!r.cf()) return 0;
    mem_.w16(far_add(k_.sda(), sda_extended_error), r.ax);
    return r.ax;
}

uint16_t DosFiles::extended_error() const { return mem_.r16(far_add(k_.sda(), sda_extended_error)); }

uint16_t DosFiles::name_request(uint8_t sub, const std::string& path)
{
    Named n = prepare_name(path, sda_fn1);
    if (n.err) return n.err;
    CpuRegs r = dos_regs();
    return call(sub, r);
}

// ---- Handles ------------------------------------------------------------------

uint16_t DosFiles::open_common(uint8_t sub, const std::string& path, uint16_t sft_mode, uint16_t stack_word,
                               uint16_t& handle, uint16_t* action_taken)
{
    Named n = prepare_name(path, sda_fn1);
    if (n.err) return n.err;
    uint16_t idx = 0;
    while (idx < k_.sft_count() && mem_.r16(far_add(k_.sft_entry(idx), sft_handles)) != 0) ++idx;
    if (idx == k_.sft_count()) return err_too_many_open;
    FarPtr sft = k_.sft_entry(idx);
    for (uint16_t i = 0; i < sft_entry_size; ++i) mem_.w8(far_add(sft, i), 0);
    mem_.w16(far_add(sft, sft_handles), sft_busy);
    mem_.w16(far_add(sft, sft_open_mode), sft_mode);
    CpuRegs r = dos_regs();
    r.es = sft.seg;
    r.di = sft.off;
    uint16_t err = call(sub, r, true, stack_word);
    if (err) {
        mem_.w16(far_add(sft, sft_handles), 0);
        return err;
    }
    mem_.w16(far_add(sft, sft_handles), 1);
    handle = idx;
    if (action_taken) *action_taken = r.cx;
    return 0;
}

uint16_t DosFiles::open(const std::string& path, uint8_t mode, uint16_t& handle)
{
    return open_common(sub_open, path, mode, mode, handle, nullptr);
}

uint16_t DosFiles::create(const std::string& path, uint16_t attr, uint16_t& handle)
{
    return open_common(sub_create, path, sft_mode_create, static_cast<uint8_t>(attr) | create_archive, handle, nullptr);
}

uint16_t DosFiles::create_new(const std::string& path, uint16_t attr, uint16_t& handle)
{
    return open_common(sub_create, path, sft_mode_create,
                       static_cast<uint16_t>(create_word_new | static_cast<uint8_t>(attr) | create_archive), handle,
                       nullptr);
}

uint16_t DosFiles::ext_open(const std::string& path, uint16_t mode, uint16_t attr, uint16_t action, uint16_t& handle,
                            uint16_t& action_taken)
{
    const DosFlavour fl = k_.config().flavour;
    const uint8_t if_exists = action & action_if_exists_mask;
    const uint8_t if_missing = static_cast<uint8_t>(action) >> action_missing_shift;
    if (if_exists > action_exists_replace || if_missing > action_missing_create) return err_invalid_function;
    if (fl == DosFlavour::msdos7 && if_exists == action_exists_fail && if_missing != action_missing_create)
        return err_invalid_function;
    if (fl == DosFlavour::opendos)
        return opendos_ext_open(path, mode, attr, if_exists, if_missing, handle, action_taken);
    mem_.w16(far_add(k_.sda(), sda_ext_action), action);
    mem_.w16(far_add(k_.sda(), sda_ext_attr), attr);
    mem_.w16(far_add(k_.sda(), sda_ext_mode), mode);
    const uint16_t create_word = static_cast<uint8_t>(attr) | create_archive;
    uint16_t stack_word = attr;
    FarPtr user_regs{msdos7_user_regs, dos_data_seg};
    if (fl == DosFlavour::msdos7) {
        // The word depends on what happens to an existing file: the open
        // mode when it is opened (BX=0040h gives 0040h), the creation word
        // when it is replaced, "create new only" when it must not exist.
        stack_word = if_exists == action_exists_open ? static_cast<uint8_t>(mode)
            : if_exists == action_exists_replace     ? create_word
                                                     : static_cast<uint16_t>(create_word_new | create_word);
        for (uint16_t i = 0; i < user_regs_len; i += 2) mem_.w16(far_add(user_regs, i), 0);
        mem_.w16(far_add(user_regs, user_regs_cx), attr); // the program's CX: the attributes
        mem_.wfar(far_add(k_.sda(), sda_user_regs_msdos7), user_regs);
    } else if (fl == DosFlavour::freedos) {
        bool create_only = if_missing == action_missing_create && if_exists != action_exists_replace;
        stack_word = static_cast<uint16_t>(create_word | (create_only ? create_word_new : 0));
    }
    uint16_t err = open_common(sub_extopen, path, mode & ext_mode_bits, stack_word, handle, &action_taken);
    // MS-DOS 7 and 8 report the CX of the caller's saved registers.
    if (!err && fl == DosFlavour::msdos7) action_taken = mem_.r16(far_add(user_regs, user_regs_cx));
    return err;
}

uint16_t DosFiles::opendos_ext_open(const std::string& path, uint16_t mode, uint16_t attr, uint8_t if_exists,
                                    uint8_t if_missing, uint16_t& handle, uint16_t& action_taken)
{
    // OpenDOS builds the extended open from open and create: "create new
    // only" first when a missing file is to be made, then an open, and a
    // replace is a write of no bytes at the start.
    if (if_missing == action_missing_create) {
        uint16_t err = create_new(path, attr, handle);
        if (!err) {
            action_taken = taken_created;
            return 0;
        }
        if (err != err_file_exists || if_exists == action_exists_fail) return err;
    }
    uint16_t err = open_common(sub_open, path, mode & ext_mode_bits, static_cast<uint8_t>(mode), handle, nullptr);
    if (err) return err;
    if (if_exists == action_exists_open) {
        action_taken = taken_opened;
        return 0;
    }
    uint16_t written = 0;
    if (if_exists == action_exists_fail)
        err = err_file_exists;
    else if ((mode & sft_access_mask) == 0)
        err = err_access_denied;
    else
        err = write(handle, transfer_buffer(), 0, written);
    if (err) {
        close(handle);
        return err;
    }
    action_taken = taken_replaced;
    return 0;
}

FarPtr DosFiles::sft_of(uint16_t handle, uint16_t& err) const
{
    err = 0;
    if (handle >= k_.sft_count() || mem_.r16(far_add(k_.sft_entry(handle), sft_handles)) == 0) {
        err = err_invalid_handle;
        return {};
    }
    return k_.sft_entry(handle);
}

uint16_t DosFiles::transfer(uint8_t sub, uint16_t handle, FarPtr buf, uint16_t count, uint16_t& done)
{
    done = 0;
    uint16_t err;
    FarPtr sft = sft_of(handle, err);
    if (err) return err;
    FarPtr saved = k_.dta();
    k_.set_dta(buf);
    CpuRegs r = dos_regs();
    r.es = sft.seg;
    r.di = sft.off;
    r.cx = count;
    err = call(sub, r);
    k_.set_dta(saved);
    if (!err) done = r.cx;
    return err;
}

uint16_t DosFiles::read(uint16_t handle, FarPtr buf, uint16_t count, uint16_t& got)
{
    return transfer(sub_read, handle, buf, count, got);
}

uint16_t DosFiles::write(uint16_t handle, FarPtr buf, uint16_t count, uint16_t& written)
{
    return transfer(sub_write, handle, buf, count, written);
}

FarPtr DosFiles::transfer_buffer()
{
    if (!transfer_seg_) {
        MemResult m = k_.arena().allocate(transfer_paras, k_.current_psp(), AllocStrategy::first_fit);
        if (m.error) throw LabFault("lab DOS: no memory for the file transfer buffer");
        transfer_seg_ = m.seg;
    }
    return FarPtr{0, transfer_seg_};
}

uint16_t DosFiles::read(uint16_t handle, uint16_t count, std::vector<uint8_t>& data)
{
    FarPtr buf = transfer_buffer();
    uint16_t got = 0;
    uint16_t err = read(handle, buf, count, got);
    data.resize(got);
    mem_.read(buf, data.data(), got);
    return err;
}

uint16_t DosFiles::write(uint16_t handle, const std::vector<uint8_t>& data, uint16_t& written)
{
    if (data.size() > 0xFFFF) throw LabFault("lab DOS: a write carries at most 65535 bytes");
    FarPtr buf = transfer_buffer();
    mem_.write(buf, data.data(), data.size());
    return write(handle, buf, static_cast<uint16_t>(data.size()), written);
}

uint16_t DosFiles::seek(uint16_t handle, SeekFrom from, int32_t offset, uint32_t& pos)
{
    uint16_t err;
    FarPtr sft = sft_of(handle, err);
    if (err) return err;
    FarPtr at = far_add(sft, sft_pos);
    const uint32_t off = static_cast<uint32_t>(offset);
    if (from == SeekFrom::start) {
        pos = off;
    } else if (from == SeekFrom::current) {
        pos = mem_.r32(at) + off;
    } else {
        uint8_t share = mem_.r8(far_add(sft, sft_open_mode)) & share_mode_mask;
        bool ask = k_.config().flavour != DosFlavour::freedos || share == share_deny_read || share == share_deny_none;
        if (!ask) {
            pos = mem_.r32(far_add(sft, sft_size)) + off;
        } else {
            CpuRegs r = dos_regs();
            r.es = sft.seg;
            r.di = sft.off;
            r.cx = static_cast<uint16_t>(off >> 16);
            r.dx = static_cast<uint16_t>(off);
            err = call(sub_seek_end, r);
            if (err) return err;
            pos = (static_cast<uint32_t>(r.dx) << 16) | r.ax;
        }
    }
    mem_.w32(at, pos);
    return 0;
}

uint16_t DosFiles::sft_call(uint8_t sub, uint16_t handle)
{
    uint16_t err;
    FarPtr sft = sft_of(handle, err);
    if (err) return err;
    CpuRegs r = dos_regs();
    r.es = sft.seg;
    r.di = sft.off;
    return call(sub, r);
}

uint16_t DosFiles::close(uint16_t handle) { return sft_call(sub_close, handle); }

uint16_t DosFiles::dup(uint16_t handle)
{
    uint16_t err;
    FarPtr sft = sft_of(handle, err);
    if (err) return err;
    FarPtr count = far_add(sft, sft_handles);
    mem_.w16(count, static_cast<uint16_t>(mem_.r16(count) + 1));
    return 0;
}

uint16_t DosFiles::get_time(uint16_t handle, uint16_t& time, uint16_t& date)
{
    uint16_t err;
    FarPtr sft = sft_of(handle, err);
    if (err) return err;
    time = mem_.r16(far_add(sft, sft_time));
    date = mem_.r16(far_add(sft, sft_date));
    return 0;
}

uint16_t DosFiles::set_time(uint16_t handle, uint16_t time, uint16_t date)
{
    uint16_t err;
    FarPtr sft = sft_of(handle, err);
    if (err) return err;
    mem_.w16(far_add(sft, sft_time), time);
    mem_.w16(far_add(sft, sft_date), date);
    FarPtr info = far_add(sft, sft_dev_info);
    mem_.w16(info, static_cast<uint16_t>(mem_.r16(info) | sft_dev_date_set));
    return 0;
}

uint16_t DosFiles::commit(uint16_t handle) { return sft_call(sub_commit, handle); }

// DOS hands the one region of AH=5Ch to the redirector as a record of
// offset and length on its stack, DS:DX pointing at it, CX = 1.
uint16_t DosFiles::lock_common(uint8_t op, uint16_t handle, uint32_t start, uint32_t len)
{
    uint16_t err;
    FarPtr sft = sft_of(handle, err);
    if (err) return err;
    CpuRegs r = dos_regs();
    r.sp = static_cast<uint16_t>(r.sp - lock_record_len);
    FarPtr rec{r.sp, r.ss};
    mem_.w32(rec, start);
    mem_.w32(far_add(rec, lock_record_length), len);
    r.ds = rec.seg;
    r.dx = rec.off;
    r.bx = op;
    r.cx = 1;
    r.es = sft.seg;
    r.di = sft.off;
    return call(sub_lock, r);
}

uint16_t DosFiles::lock(uint16_t handle, uint32_t start, uint32_t len) { return lock_common(0, handle, start, len); }
uint16_t DosFiles::unlock(uint16_t handle, uint32_t start, uint32_t len) { return lock_common(1, handle, start, len); }

// ---- Names --------------------------------------------------------------------

// DOS builds the caller's view of the entry found from sda_found_entry.
void DosFiles::deliver_found(FarPtr user_dta, FoundFile& f)
{
    FarPtr e = far_add(k_.sda(), sda_found_entry);
    uint8_t fcb[fcb_name_len];
    mem_.read(far_add(e, dirent_name), fcb, sizeof fcb);
    f.name = fcb_to_text(fcb);
    f.attr = mem_.r8(far_add(e, dirent_attr));
    f.time = mem_.r16(far_add(e, dirent_time));
    f.date = mem_.r16(far_add(e, dirent_date));
    f.size = mem_.r32(far_add(e, dirent_size));
    mem_.w8(far_add(user_dta, dta_found_attr), f.attr);
    mem_.w16(far_add(user_dta, dta_found_time), f.time);
    mem_.w16(far_add(user_dta, dta_found_date), f.date);
    mem_.w32(far_add(user_dta, dta_found_size), f.size);
    char text[dta_found_name_len] = {};
    f.name.copy(text, dta_found_name_len - 1);
    mem_.write(far_add(user_dta, dta_found_name), text, sizeof text);
}

// MS-DOS: find first writes the search block in the caller's DTA, find next
// updates it there (ES:DI) with a copy in sda_sdb. FreeDOS: both work on its
// SDA search block, which is copied to the caller's DTA afterwards. Find
// first passes the drive's CDS in ES:DI.
uint16_t DosFiles::find_common(uint8_t sub, FarPtr es_di, FoundFile& f)
{
    const bool freedos = k_.config().flavour == DosFlavour::freedos;
    FarPtr user = k_.dta();
    FarPtr scratch = far_add(k_.sda(), freedos_search_block);
    FarPtr block = freedos ? scratch : user;
    uint8_t sdb[sdb_size];
    if (sub == sub_findnext) {
        mem_.read(user, sdb, sizeof sdb);
        if (!(sdb[sdb_drive] & sdb_drive_network)) return err_no_more_files; // not a network search
        mem_.write(far_add(k_.sda(), sda_sdb), sdb, sizeof sdb);
        if (freedos) mem_.write(scratch, sdb, sizeof sdb);
        es_di = block;
    }
    CpuRegs r = dos_regs();
    r.es = es_di.seg;
    r.di = es_di.off;
    k_.set_dta(block);
    uint16_t err = call(sub, r);
    k_.set_dta(user);
    if (err) return err;
    if (freedos) {
        mem_.read(scratch, sdb, sizeof sdb);
        mem_.write(user, sdb, sizeof sdb);
    }
    deliver_found(user, f);
    return 0;
}

uint16_t DosFiles::find_first(const std::string& pattern, uint8_t attr, FoundFile& f)
{
    Named n = prepare_name(pattern, sda_fn1);
    if (n.err) return n.err;
    mem_.w8(far_add(k_.sda(), sda_search_attr), attr);
    return find_common(sub_findfirst, k_.cds(n.drive), f);
}

uint16_t DosFiles::find_next(FoundFile& f) { return find_common(sub_findnext, FarPtr{}, f); }

uint16_t DosFiles::mkdir(const std::string& path) { return name_request(sub_mkdir, path); }
uint16_t DosFiles::rmdir(const std::string& path) { return name_request(sub_rmdir, path); }
uint16_t DosFiles::remove(const std::string& path)
{
    Named n = prepare_name(path, sda_fn1);
    if (n.err) return n.err;
    // OpenDOS keeps the INT 21h function in progress in the SDA.
    if (k_.config().flavour == DosFlavour::opendos) mem_.w8(far_add(k_.sda(), sda_dos_function), dos_fn_delete);
    CpuRegs r = dos_regs();
    return call(sub_delete, r);
}

// DOS records the new current directory in the CDS itself after the
// redirector has accepted it.
uint16_t DosFiles::chdir(const std::string& path)
{
    Named n = prepare_name(path, sda_fn1);
    if (n.err) return n.err;
    char full[sda_name_len];
    mem_.read(far_add(k_.sda(), sda_fn1), full, sizeof full);
    std::string dir(full);
    // The directory kept is the name without a trailing backslash.
    if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
    if (dir.size() >= cds_path_len) return err_path_not_found;
    CpuRegs r = dos_regs();
    uint16_t err = call(sub_chdir, r);
    if (!err) mem_.write(far_add(k_.cds(n.drive), cds_path), dir.c_str(), dir.size() + 1);
    return err;
}

uint16_t DosFiles::rename(const std::string& from, const std::string& to)
{
    Named a = prepare_name(from, sda_fn1);
    if (a.err) return a.err;
    uint16_t err;
    std::string target = canonical(to, err);
    if (err) return err;
    // MS-DOS 7 and 8 leave a new name on another drive to the redirector.
    if (static_cast<uint8_t>(target[0] - 'A') != a.drive && k_.config().flavour != DosFlavour::msdos7)
        return err_not_same_device;
    mem_.write(far_add(k_.sda(), sda_fn2), target.c_str(), target.size() + 1);
    if (k_.config().flavour == DosFlavour::opendos) mem_.w8(far_add(k_.sda(), sda_dos_function), dos_fn_rename);
    CpuRegs r = dos_regs();
    return call(sub_rename, r);
}

uint16_t DosFiles::get_attr(const std::string& path, FileAttr& a)
{
    uint16_t err = name_request(sub_getattr, path);
    if (err) return err;
    a.attr = static_cast<uint8_t>(last_.ax);
    a.time = last_.cx;
    a.date = last_.dx;
    a.size = (static_cast<uint32_t>(last_.bx) << 16) | last_.di;
    return 0;
}

uint16_t DosFiles::set_attr(const std::string& path, uint8_t attr)
{
    Named n = prepare_name(path, sda_fn1);
    if (n.err) return n.err;
    CpuRegs r = dos_regs();
    return call(sub_setattr, r, true, attr);
}

uint16_t DosFiles::disk_free(uint8_t drive, DiskFree& d)
{
    uint8_t dr = drive ? static_cast<uint8_t>(drive - 1) : current_drive();
    if (!network_drive(dr)) return err_invalid_drive;
    CpuRegs r = dos_regs();
    FarPtr cds = k_.cds(dr);
    r.es = cds.seg;
    r.di = cds.off;
    uint16_t err = call(sub_diskinfo, r);
    if (err) return err;
    d.sectors_per_cluster = static_cast<uint8_t>(r.ax);
    d.media = static_cast<uint8_t>(r.ax >> 8);
    d.total_clusters = r.bx;
    d.bytes_per_sector = r.cx;
    d.free_clusters = r.dx;
    return 0;
}

uint16_t DosFiles::disk_free_ext(uint8_t drive, ExtFree& e)
{
    DiskFree d;
    uint16_t err = disk_free(drive, d);
    if (err) return err;
    const uint16_t ax = last_.ax;
    e.sectors_per_cluster = k_.config().flavour == DosFlavour::freedos ? ax : static_cast<uint8_t>(ax);
    const uint64_t cluster = static_cast<uint64_t>(e.sectors_per_cluster) * d.bytes_per_sector;
    e.free_bytes = cluster * d.free_clusters;
    e.total_bytes = cluster * d.total_clusters;
    return 0;
}
