// Attributes and disk space: get and set attributes, disk information (also
// the answer to the discovery probe).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "server/dos_codes.h"
#include "wire/bytes.h"
#include "wire/payloads.h"
#include "server/server.h"
#include "wire/frame.h"

namespace corvane {

namespace {

struct DiskGeometry {
    uint16_t sectors_per_cluster;
    uint16_t total_clusters;
    uint16_t free_clusters;
};

// Scales the share's filesystem so cluster counts fit 16 bits: the smallest
// power-of-two cluster (up to 64 sectors) that holds the size, with both
// sizes capped at what 65535 clusters of 32 KiB describe (just under 2 GB).
DiskGeometry scale_disk(uint64_t total_bytes, uint64_t free_bytes)
{
    const uint64_t cap =
        static_cast<uint64_t>(disk_max_clusters) * disk_max_sectors_per_cluster * disk_bytes_per_sector;
    if (total_bytes > cap) total_bytes = cap;
    if (free_bytes > total_bytes) free_bytes = total_bytes;
    uint16_t spc = 1;
    while (spc < disk_max_sectors_per_cluster &&
           total_bytes / (static_cast<uint64_t>(spc) * disk_bytes_per_sector) > disk_max_clusters)
        spc = static_cast<uint16_t>(spc * 2);
    uint64_t cluster = static_cast<uint64_t>(spc) * disk_bytes_per_sector;
    return {spc, static_cast<uint16_t>(total_bytes / cluster), static_cast<uint16_t>(free_bytes / cluster)};
}

} // namespace

void Server::op_diskinfo(const Query&, const Share& s, Reply& r)
{
    struct statvfs vfs;
    if (statvfs(fd_path(s.root.get()).c_str(), &vfs) != 0) return r.fail(err_invalid_drive);
    uint64_t total = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    uint64_t avail = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (s.def.read_only) avail = 0;
    DiskGeometry g = scale_disk(total, avail);
    r.status = static_cast<uint16_t>((media_fixed_disk << 8) | g.sectors_per_cluster);
    r.payload.assign(reply_len_diskinfo, 0);
    put_le16(r.payload.data() + disk_rp_total, g.total_clusters);
    put_le16(r.payload.data() + disk_rp_sector, disk_bytes_per_sector);
    put_le16(r.payload.data() + disk_rp_free, g.free_clusters);
}

void Server::op_getattr(const Query& q, const Share& s, Reply& r)
{
    Resolved at;
    // A device has no attributes to report, and a template names no one
    // file: the FAT drive answers "file not found" for both.
    if (uint16_t e = locate(s, q.payload, q.payload_len, true, at, err_file_not_found)) return r.fail(e);
    if (has_wildcard(std::string_view(at.name.data(), fcb_name_len))) return r.fail(err_file_not_found);
    uint8_t attr = attr_directory;
    struct stat st {};
    Fd entry(open_beneath(s.root.get(), at.host_rel(), O_PATH));
    if (!at.is_root) {
        if (!at.entry) return r.fail(err_file_not_found);
        attr = at.entry->attr;
    }
    if (!entry.ok() || fstat(entry.get(), &st) != 0) return r.fail(dos_error_of(errno, err_file_not_found));
    if (!S_ISDIR(st.st_mode)) {
        attr = static_cast<uint8_t>(attr & ~attr_read_only);
        if (!(st.st_mode & S_IWUSR)) attr |= attr_read_only;
    }
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    if (size > 0xFFFFFFFFu) size = 0xFFFFFFFFu;
    DosStamp t = stamp(st.st_mtime);
    r.payload.assign(reply_len_getattr, 0);
    put_le16(r.payload.data() + getattr_rp_time, t.time);
    put_le16(r.payload.data() + getattr_rp_date, t.date);
    put_le32(r.payload.data() + getattr_rp_size, static_cast<uint32_t>(size));
    r.payload[getattr_rp_attr] = attr;
}

void Server::op_setattr(const Query& q, const Share& s, Reply& r)
{
    if (s.def.read_only) return r.fail(err_access_denied);
    if (q.payload_len < setattr_rq_path) return r.fail(err_invalid_parameter);
    uint8_t attr = q.payload[setattr_rq_attr];
    Resolved at;
    if (uint16_t e =
            locate(s, q.payload + setattr_rq_path, q.payload_len - setattr_rq_path, false, at, err_file_not_found))
        return r.fail(e);
    if (at.is_root) return r.fail(err_access_denied);
    if (!at.entry) return r.fail(err_file_not_found);
    bool is_dir = at.entry->is_dir;
    // The directory bit may be passed back for a directory; the volume bit,
    // or the directory bit on a file, would change what the entry is.
    uint8_t allowed = is_dir ? static_cast<uint8_t>(attr_settable | attr_directory) : attr_settable;
    if (attr & ~allowed) return r.fail(err_access_denied);

    Fd dir(open_beneath(s.root.get(), at.dir_rel, O_PATH | O_DIRECTORY));
    Fd entry(open_beneath(s.root.get(), at.host_rel(), O_PATH));
    if (!dir.ok() || !entry.ok()) return r.fail(err_file_not_found);
    // Read-only lives in the permissions of a file; a directory keeps it with
    // the stored bits. The store makes both changes at once (attr_store.h).
    uint8_t bits = static_cast<uint8_t>(attr & attr_stored);
    std::optional<bool> read_only;
    if (!is_dir) read_only = (attr & attr_read_only) != 0;
    if (!store_.set(dir.get(), entry.get(), at.entry->host, bits, read_only))
        return r.fail(dos_error_of(errno, err_file_not_found));
    changed(s, at.dir_rel, at.entry->host);
}

} // namespace corvane
