// Open, create/truncate and extended open. All three end in the same
// 25-byte reply; they differ in what happens when the file exists or not:
//   open (16h):           exists -> open;    missing -> error 2
//   create (17h):         exists -> replace; missing -> create
//                         ("create new only" in the word's high byte:
//                         exists -> error 50h, the file left alone)
//   extended open (2Eh):  as its action word says (open/fail/replace,
//                         create/fail), reporting the action taken.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "server/dos_codes.h"
#include "wire/bytes.h"
#include "wire/payloads.h"
#include "server/server.h"
#include "server/share_modes.h"
#include "wire/frame.h"

namespace corvane {

struct OpenPlan {
    uint8_t mode_byte = 0; // as reported back
    uint8_t access = 0;
    uint8_t sharing = 0;
    uint8_t create_attr = 0;
    bool may_open = false;     // file exists: open it
    bool may_replace = false;  // file exists: truncate it
    bool may_create = false;   // file missing: create it
    uint16_t exists_error = 0; // file exists and none of the above
};

// What opening the host file gave: its descriptor, the action to report, and
// whether the file is new or emptied (its attributes then come from the
// request).
struct HostOpen {
    Fd fd;
    uint16_t action = 0;
    bool fresh = false;
};

namespace {

constexpr uint8_t create_mode_byte = mode_access_rw; // create opens read/write, compatibility mode

int host_access_flags(uint8_t access)
{
    switch (access) {
    case mode_access_write: return O_WRONLY;
    case mode_access_rw: return O_RDWR;
    default: return O_RDONLY;
    }
}

// Reads the request's words into a plan; 0 or a DOS error.
uint16_t plan_open(const Query& q, OpenPlan& p)
{
    uint16_t param = le16(q.payload + open_rq_param);
    uint16_t action = le16(q.payload + open_rq_action);
    uint16_t ext_mode = le16(q.payload + open_rq_mode);
    uint8_t mode = 0;
    switch (q.func) {
    case fn_open:
        mode = static_cast<uint8_t>(param);
        p.may_open = true;
        break;
    case fn_create:
        mode = create_mode_byte;
        p.create_attr = static_cast<uint8_t>(param);
        p.may_create = true;
        if ((param >> create_how_shift) == create_new_only)
            p.exists_error = err_file_exists;
        else
            p.may_replace = true;
        break;
    default: { // extended open
        mode = static_cast<uint8_t>(ext_mode);
        p.create_attr = static_cast<uint8_t>(param);
        uint16_t if_exists = action & ext_exists_mask;
        uint16_t if_missing = (action & ext_missing_mask) >> ext_missing_shift;
        if (if_exists > ext_exists_replace || if_missing > ext_missing_create || (action & ~0xFFu))
            return err_invalid_function;
        p.may_open = if_exists == ext_exists_open;
        p.may_replace = if_exists == ext_exists_replace;
        p.may_create = if_missing == ext_missing_create;
        p.exists_error = err_file_exists;
        break;
    }
    }
    p.mode_byte = mode;
    p.access = mode & mode_access_mask;
    p.sharing = static_cast<uint8_t>((mode & mode_share_mask) >> mode_share_shift);
    if (p.access > mode_access_rw || p.sharing > share_deny_none) return err_invalid_access;
    if (p.create_attr & (attr_volume | attr_directory)) {
        if (p.may_create || p.may_replace) return err_access_denied;
    }
    return 0;
}

bool wants_write(uint8_t access) { return access == mode_access_write || access == mode_access_rw; }

// Fills the 25-byte reply every open, create and extended open ends in.
void fill_open_reply(Reply& r, const OpenFile& f, uint8_t attr, const FcbName& name, const struct stat& st, DosStamp t,
                     uint16_t action, uint8_t mode)
{
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > 0xFFFFFFFFu) size = 0xFFFFFFFFu;
    r.payload.assign(reply_len_open, 0);
    r.payload[open_rp_attr] = attr;
    for (size_t i = 0; i < fcb_name_len; ++i) r.payload[open_rp_name + i] = static_cast<uint8_t>(name[i]);
    put_le16(r.payload.data() + open_rp_time, t.time);
    put_le16(r.payload.data() + open_rp_date, t.date);
    put_le32(r.payload.data() + open_rp_size, static_cast<uint32_t>(size));
    put_le16(r.payload.data() + open_rp_id, f.id);
    put_le16(r.payload.data() + open_rp_action, action);
    r.payload[open_rp_mode] = mode;
}

} // namespace

// An existing file: the access and sharing checks against the file as it is
// now and every open of it anywhere, then the file opened (emptied when the
// plan replaces it). 0, or the DOS error that refuses the open.
uint16_t Server::open_existing(const Client& c, const Share& s, const OpenPlan& plan, const Resolved& at, HostOpen& out)
{
    bool replace = plan.may_replace;
    if (!plan.may_open && !replace) return plan.exists_error ? plan.exists_error : err_file_not_found;
    Fd probe(open_beneath(s.root.get(), at.host_rel(), O_PATH));
    struct stat st;
    if (!probe.ok() || fstat(probe.get(), &st) != 0) return dos_error_of(errno, err_file_not_found);
    // Read-only comes from the permissions as they are now.
    bool writing = replace || wants_write(plan.access);
    if (writing && (s.def.read_only || !(st.st_mode & S_IWUSR))) return err_access_denied;
    const ShareOpen opener{replace ? mode_access_rw : plan.access, plan.sharing};
    const bool file_read_only = !(st.st_mode & S_IWUSR);
    for (const OpenFile* other : files_.on_file(st.st_dev, st.st_ino))
        if (!sharing_allows({other->access, other->sharing}, opener, other->owner == c.mac, file_read_only))
            return err_sharing_violation;
    // Only a regular file is opened, and it is the one just checked: it
    // is opened again through its own descriptor, not by name.
    if (!S_ISREG(st.st_mode)) return err_access_denied;
    int flags = (replace ? O_RDWR | O_TRUNC : host_access_flags(plan.access)) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    out.fd = Fd(open(fd_path(probe.get()).c_str(), flags)); // a failure leaves errno for the caller
    out.action = replace ? action_replaced : action_opened;
    out.fresh = replace;
    return 0;
}

// A missing file: created when the plan allows it, and at.entry pointed at
// the new file's entry. 0, or the DOS error that refuses the create.
uint16_t Server::create_new(const Share& s, const OpenPlan& plan, Resolved& at, HostOpen& out)
{
    if (!plan.may_create) return err_file_not_found;
    if (s.def.read_only) return err_access_denied;
    std::string host;
    if (!host_name(at.name, host)) return err_path_not_found;
    out.fd = Fd(open_beneath(s.root.get(), rel_join(at.dir_rel, host),
                             O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_NOCTTY, 0666));
    out.action = action_created;
    out.fresh = true;
    at.entry = nullptr;
    if (out.fd.ok()) {
        changed(s, at.dir_rel);
        at.listing = cache_.get(page(), s.index, s.root.get(), at.dir_rel, true);
        at.entry = at.listing ? at.listing->find(at.name) : nullptr;
    }
    return 0;
}

// The attribute byte to report. A new or emptied file takes the request's
// attributes: hidden and system into the attribute store with archive,
// read-only into the permissions. An existing file keeps its own, read-only
// read from the permissions as they are now.
uint8_t Server::open_attributes(const Share& s, const OpenPlan& plan, const Resolved& at, const std::string& host,
                                const HostOpen& h, const struct stat& st)
{
    uint8_t attr = at.entry->attr;
    if (!h.fresh) {
        attr = static_cast<uint8_t>(attr & ~attr_read_only);
        if (!(st.st_mode & S_IWUSR)) attr |= attr_read_only;
        return attr;
    }
    Fd dir(open_beneath(s.root.get(), at.dir_rel, O_PATH | O_DIRECTORY));
    Fd entry(open_beneath(s.root.get(), at.host_rel(), O_PATH));
    uint8_t stored = static_cast<uint8_t>((plan.create_attr & (attr_hidden | attr_system)) | attr_archive);
    if (dir.ok() && entry.ok()) {
        if ((stored & ~attr_archive) || (attr & attr_stored) != attr_archive)
            store_.set(dir.get(), entry.get(), host, stored, std::nullopt);
        if (plan.create_attr & attr_read_only) fchmod(h.fd.get(), st.st_mode & ~static_cast<mode_t>(0222));
    }
    changed(s, at.dir_rel, host);
    return static_cast<uint8_t>(stored | (plan.create_attr & attr_read_only));
}

void Server::op_open(Client& c, const Query& q, const Share& s, Reply& r)
{
    if (q.payload_len < open_rq_path) return r.fail(err_invalid_parameter);
    OpenPlan plan;
    if (uint16_t e = plan_open(q, plan)) return r.fail(e);
    Resolved at;
    if (uint16_t e = locate(s, q.payload + open_rq_path, q.payload_len - open_rq_path, false, at, 0)) return r.fail(e);
    // NUL opens in every directory; the other devices belong to the DOS
    // machine itself, which a file server cannot reach.
    if (at.device == DosDevice::nul) return open_nul(c, q, s, plan, at, r);
    if (at.device != DosDevice::none) return r.fail(err_access_denied);
    // A name that exists where only a new file may be made: refused before
    // anything looks at what it is, as DOS's own drive does.
    if (at.entry && !plan.may_open && !plan.may_replace && plan.exists_error) return r.fail(plan.exists_error);
    if (at.is_root || (at.entry && at.entry->is_dir)) return r.fail(err_access_denied);
    if (!admit_open(c)) return r.fail(err_too_many_open);

    HostOpen h;
    const FcbName name = at.entry ? at.entry->fcb : at.name;
    if (uint16_t e = at.entry ? open_existing(c, s, plan, at, h) : create_new(s, plan, at, h)) return r.fail(e);
    if (!h.fd.ok()) return r.fail(dos_error_of(errno, err_file_not_found));
    struct stat st;
    if (fstat(h.fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !at.entry) return r.fail(err_access_denied);
    const std::string host = at.entry->host; // a copy: the listing may change under at.entry
    const uint8_t attr = open_attributes(s, plan, at, host, h, st);

    OpenFile* f = files_.add(c.mac);
    f->fd = std::move(h.fd);
    f->share = s.index;
    f->dir_rel = at.dir_rel;
    f->host_name = host;
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    f->access = h.fresh && q.func == fn_create ? mode_access_rw : plan.access;
    f->sharing = plan.sharing;
    c.has_files = true;
    fill_open_reply(r, *f, attr, name, st, stamp(st.st_mtime), h.action,
                    q.func == fn_create ? create_mode_byte : plan.mode_byte);
}

// NUL in an existing directory: an open file with nothing behind it, whatever
// the request asked for when a file exists or not (no host file is made or
// touched). It reports itself as opened, or as replaced where the request
// replaces an existing file.
void Server::open_nul(Client& c, const Query& q, const Share& s, const OpenPlan& plan, const Resolved& at, Reply& r)
{
    if (!admit_open(c)) return r.fail(err_too_many_open);
    OpenFile* f = files_.add(c.mac);
    f->share = s.index;
    f->dir_rel = at.dir_rel;
    f->access = q.func == fn_create ? mode_access_rw : plan.access;
    f->sharing = plan.sharing;
    f->nul_device = true;
    c.has_files = true;
    FcbName name = at.name;
    std::fill(name.begin() + fcb_base_len, name.end(), ' ');
    struct stat st {};
    time_t now = time(nullptr);
    fill_open_reply(r, *f, 0, name, st, stamp(now), plan.may_replace ? action_replaced : action_opened,
                    q.func == fn_create ? create_mode_byte : plan.mode_byte);
}

} // namespace corvane
