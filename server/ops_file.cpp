// Operations on open files: close, read and write at absolute positions
// (a zero-byte write sets the file's size to the position), byte-range
// lock and unlock, and seek from the end.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/dos_codes.h"
#include "wire/bytes.h"
#include "wire/payloads.h"
#include "server/server.h"
#include "wire/frame.h"

namespace corvane {

namespace {

constexpr uint64_t dos_max_pos = 0xFFFFFFFFu;

bool may_read(const OpenFile& f) { return f.access == mode_access_read || f.access == mode_access_rw; }
bool may_write(const OpenFile& f) { return f.access == mode_access_write || f.access == mode_access_rw; }

// The DOS side treats an empty lock reply as success whatever its status, so
// a refusal carries the code in a payload as well.
void fail_with_payload(Reply& r, uint16_t code)
{
    r.status = code;
    r.payload.assign(2, 0);
    put_le16(r.payload.data(), code);
}

} // namespace

OpenFile* Server::owned_file(const Query& q, uint16_t id)
{
    OpenFile* f = files_.find(id);
    // Another client's id, or one from another drive, names no file of ours.
    if (!f || f->owner != q.src || shares_[f->share].get() != share_for(q.drive)) return nullptr;
    f->stale = false; // in use: the client did not start over after all
    return f;
}

void Server::op_close(const Query& q, Reply& r)
{
    if (q.payload_len < close_rq_len) return r.fail(err_invalid_parameter);
    OpenFile* f = owned_file(q, le16(q.payload + close_rq_id));
    if (!f) return r.fail(err_invalid_handle);
    if (q.payload_len >= close_rq_len_stamped && !f->nul_device)
        apply_stamp(*f, {le16(q.payload + close_rq_time), le16(q.payload + close_rq_date)});
    close_file(f->id);
}

// The time and date a DOS program gave the file (INT 21h AX=5701h) stand
// once it is closed, as on a local disk. A stamp no DOS clock can show, or
// a read-only share, leaves the file as it is; the close succeeds either way.
void Server::apply_stamp(const OpenFile& f, DosStamp st)
{
    const Share& s = *shares_[f.share];
    time_t t;
    if (s.def.read_only || !host_time(st, opt_.utc, t)) return;
    timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
    if (futimens(f.fd.get(), times) == 0) changed(s, f.dir_rel);
}

void Server::op_read(Client& c, const Query& q, Reply& r)
{
    if (q.payload_len < read_rq_len) return r.fail(err_invalid_parameter);
    uint32_t pos = le32(q.payload + read_rq_pos);
    OpenFile* f = owned_file(q, le16(q.payload + read_rq_id));
    size_t want = le16(q.payload + read_rq_count);
    if (!f) return r.fail(err_invalid_handle);
    if (!may_read(*f)) return r.fail(err_access_denied);
    if (want > frame_max_payload) want = frame_max_payload;
    if (want == 0 || f->nul_device) return; // NUL reads as empty
    if (locks_.conflicts(f->dev, f->ino, f->id, pos, want)) return r.fail(err_lock_violation);
    r.payload.resize(want);
    size_t got = 0;
    while (got < want) {
        ssize_t n = pread(f->fd.get(), r.payload.data() + got, want - got, static_cast<off_t>(pos) + got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return r.fail(err_read_fault);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    r.payload.resize(got);
    c.counters.bytes_read += got;
}

void Server::op_write(Client& c, const Query& q, Reply& r)
{
    if (q.payload_len < write_rq_data) return r.fail(err_invalid_parameter);
    uint64_t pos = le32(q.payload + write_rq_pos);
    OpenFile* f = owned_file(q, le16(q.payload + write_rq_id));
    const uint8_t* data = q.payload + write_rq_data;
    size_t len = q.payload_len - write_rq_data;
    if (!f) return r.fail(err_invalid_handle);
    if (!may_write(*f)) return r.fail(err_access_denied);
    // A DOS file ends at 4 GiB - 1: what lies beyond is not written.
    if (pos + len > dos_max_pos) len = static_cast<size_t>(dos_max_pos - pos);
    if (f->nul_device) {
        // NUL takes every byte and keeps none.
        r.payload.assign(reply_len_write, 0);
        put_le16(r.payload.data() + write_rp_count, static_cast<uint16_t>(len));
        return;
    }
    if (len == 0) {
        // The DOS way to truncate or extend: write nothing at the new end.
        if (locks_.conflicts(f->dev, f->ino, f->id, pos, dos_max_pos - pos)) return r.fail(err_lock_violation);
        if (ftruncate(f->fd.get(), static_cast<off_t>(pos)) != 0)
            return r.fail(errno == EFBIG || errno == ENOSPC ? err_disk_full : err_write_fault);
        f->written = true;
        r.payload.assign(reply_len_write, 0);
        return;
    }
    if (locks_.conflicts(f->dev, f->ino, f->id, pos, len)) return r.fail(err_lock_violation);
    size_t done = 0;
    while (done < len) {
        ssize_t n = pwrite(f->fd.get(), data + done, len - done, static_cast<off_t>(pos + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (done > 0) break; // a short write is reported as such
            return r.fail(errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? err_disk_full : err_write_fault);
        }
        done += static_cast<size_t>(n);
    }
    f->written = true;
    c.counters.bytes_written += done;
    r.payload.assign(reply_len_write, 0);
    put_le16(r.payload.data() + write_rp_count, static_cast<uint16_t>(done));
}

void Server::op_lock(const Query& q, Reply& r)
{
    if (q.payload_len < lock_rq_records) return fail_with_payload(r, err_invalid_parameter);
    size_t count = le16(q.payload + lock_rq_count);
    OpenFile* f = owned_file(q, le16(q.payload + lock_rq_id));
    if (lock_rq_records + count * lock_record_len != q.payload_len) return fail_with_payload(r, err_invalid_parameter);
    if (!f) return fail_with_payload(r, err_invalid_handle);
    if (f->nul_device) return; // nothing to guard
    std::vector<LockRange> ranges;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* rec = q.payload + lock_rq_records + i * lock_record_len;
        ranges.push_back({le32(rec + lock_record_start), le32(rec + lock_record_length)});
    }
    if (q.func == fn_unlock) {
        if (!locks_.unlock(f->dev, f->ino, f->id, ranges)) fail_with_payload(r, err_lock_violation);
        return;
    }
    switch (locks_.lock(f->dev, f->ino, f->id, f->owner, ranges)) {
    case LockResult::ok: break;
    case LockResult::conflict: fail_with_payload(r, err_lock_violation); break;
    case LockResult::too_many: fail_with_payload(r, err_sharing_buffer_exceeded); break;
    }
}

void Server::op_seek_end(const Query& q, Reply& r)
{
    if (q.payload_len < seek_rq_len) return r.fail(err_invalid_parameter);
    int32_t offset = static_cast<int32_t>(le32(q.payload + seek_rq_offset));
    OpenFile* f = owned_file(q, le16(q.payload + seek_rq_id));
    if (!f) return r.fail(err_invalid_handle);
    struct stat st {}; // NUL: always empty
    if (!f->nul_device && fstat(f->fd.get(), &st) != 0) return r.fail(err_seek);
    int64_t target = static_cast<int64_t>(st.st_size) + offset;
    // A position before the start or past 4 GiB cannot be reported.
    if (target < 0 || target > static_cast<int64_t>(dos_max_pos)) return r.fail(err_seek);
    r.payload.assign(reply_len_seek, 0);
    put_le32(r.payload.data() + seek_rp_pos, static_cast<uint32_t>(target));
}

} // namespace corvane
