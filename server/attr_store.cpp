// Extended attribute first, sidecar file as fallback.
#include "server/attr_store.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "server/fs_beneath.h"

namespace corvane {

namespace {

// The sidecar is a run of records: one attribute byte, the host name, NUL.
constexpr size_t sidecar_max_bytes = 4 << 20;

// EPERM counts as well: Linux gives it for user attributes on files that are neither regular nor
// directories. Other errors, such as ENOSPC, make save() fail rather than fall back.
bool xattr_unsupported(int e) { return e == ENOTSUP || e == EOPNOTSUPP || e == EPERM; }

bool chmod_entry(int entry_fd, mode_t mode) { return chmod(fd_path(entry_fd).c_str(), mode) == 0; }

mode_t wanted_mode(mode_t mode, bool read_only)
{
    return read_only ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
}

} // namespace

bool is_attr_sidecar(std::string_view host_name)
{
    return host_name == attr_sidecar_name || host_name == attr_sidecar_tmp;
}

SidecarMap AttrStore::read_sidecar(int dir_fd) const
{
    SidecarMap side;
    Fd f(openat(dir_fd, attr_sidecar_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!f.ok() || fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) return side;
    std::string data;
    char buf[4096];
    ssize_t n;
    while ((n = read(f.get(), buf, sizeof buf)) > 0 && data.size() < sidecar_max_bytes) data.append(buf, n);
    size_t pos = 0;
    while (pos + 2 <= data.size()) {
        uint8_t bits = static_cast<uint8_t>(data[pos]);
        size_t end = data.find('\0', pos + 1);
        if (end == std::string::npos) break;
        // Only the journal's records count where the xattr is the store.
        if (mode_ != AttrStoreMode::xattr_only || (bits & attr_pending_mark))
            side[data.substr(pos + 1, end - pos - 1)] = bits;
        pos = end + 1;
    }
    return side;
}

std::optional<uint8_t> AttrStore::load(int entry_fd, const SidecarMap& side, const std::string& name) const
{
    auto it = side.find(name);
    if (it != side.end() && (it->second & attr_pending_mark)) return it->second;
    if (mode_ != AttrStoreMode::sidecar_only) {
        uint8_t bits = 0;
        ssize_t n = getxattr(fd_path(entry_fd).c_str(), attr_xattr_name, &bits, 1);
        if (n == 1) return bits;
    }
    if (it != side.end()) return it->second;
    return std::nullopt;
}

bool AttrStore::write_sidecar(int dir_fd, const SidecarMap& side) const
{
    if (side.empty()) {
        step("sidecar");
        return unlinkat(dir_fd, attr_sidecar_name, 0) == 0 || errno == ENOENT;
    }
    std::string data;
    for (const auto& [name, bits] : side) {
        data += static_cast<char>(bits);
        data += name;
        data += '\0';
    }
    // Whatever lies at the temporary name is ours to replace, but it is never
    // opened: a FIFO there would stop the server in open(), a symlink would
    // lead elsewhere. A fresh regular file is created instead (a directory
    // there makes the write fail).
    if (unlinkat(dir_fd, attr_sidecar_tmp, 0) != 0 && errno != ENOENT) return false;
    Fd f(openat(dir_fd, attr_sidecar_tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!f.ok()) return false;
    if (write(f.get(), data.data(), data.size()) != static_cast<ssize_t>(data.size())) return false;
    if (fsync(f.get()) != 0) return false;
    step("sidecar");
    return renameat(dir_fd, attr_sidecar_tmp, dir_fd, attr_sidecar_name) == 0;
}

bool AttrStore::save(int dir_fd, int entry_fd, const std::string& name, uint8_t bits) const
{
    if (mode_ != AttrStoreMode::sidecar_only) {
        step("xattr");
        if (setxattr(fd_path(entry_fd).c_str(), attr_xattr_name, &bits, 1, 0) == 0) return true;
        if (mode_ == AttrStoreMode::xattr_only || !xattr_unsupported(errno)) return false;
    }
    SidecarMap side = read_sidecar(dir_fd);
    side[name] = bits;
    return write_sidecar(dir_fd, side);
}

void AttrStore::forget(int dir_fd, const std::string& name) const { forget(dir_fd, std::vector<std::string>{name}); }

void AttrStore::forget(int dir_fd, const std::vector<std::string>& names) const
{
    if (mode_ == AttrStoreMode::xattr_only || names.empty()) return;
    SidecarMap side = read_sidecar(dir_fd);
    size_t erased = 0;
    for (const std::string& n : names) erased += side.erase(n);
    if (erased != 0) write_sidecar(dir_fd, side);
}

bool AttrStore::rename(int old_dir_fd, const std::string& old_name, int new_dir_fd, const std::string& new_name) const
{
    struct stat a, b;
    if (fstat(old_dir_fd, &a) != 0 || fstat(new_dir_fd, &b) != 0) return false;
    const bool same_dir = a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    SidecarMap from = read_sidecar(old_dir_fd);
    SidecarMap to = same_dir ? from : read_sidecar(new_dir_fd);
    auto it = from.find(old_name);
    // The record goes ahead of the entry; a record left under the new name
    // by an earlier crash must not be taken over by an entry without one.
    bool has_bits = it != from.end();
    if (has_bits || to.count(new_name)) {
        if (has_bits)
            to[new_name] = it->second;
        else
            to.erase(new_name);
        if (!write_sidecar(new_dir_fd, to)) return false;
    }
    step("rename");
    if (renameat2(old_dir_fd, old_name.c_str(), new_dir_fd, new_name.c_str(), RENAME_NOREPLACE) != 0) {
        int e = errno;
        if (has_bits) {
            to = read_sidecar(new_dir_fd);
            to.erase(new_name);
            write_sidecar(new_dir_fd, to);
        }
        errno = e;
        return false;
    }
    if (has_bits) forget(old_dir_fd, old_name);
    return true;
}

bool AttrStore::set(int dir_fd, int entry_fd, const std::string& name, uint8_t bits,
                    std::optional<bool> read_only) const
{
    struct stat st;
    if (fstat(entry_fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return save(dir_fd, entry_fd, name, bits);
    mode_t mode = st.st_mode & 07777;
    bool ro = read_only.value_or(!(mode & S_IWUSR));
    // Bits alone, where storing them needs no write permission: one write.
    if (wanted_mode(mode, ro) == mode && (!ro || mode_ == AttrStoreMode::sidecar_only))
        return save(dir_fd, entry_fd, name, bits);

    SidecarMap side = read_sidecar(dir_fd);
    auto it = side.find(name);
    std::optional<uint8_t> before;
    if (it != side.end()) before = it->second;
    uint8_t marked = static_cast<uint8_t>(bits | attr_pending_mark | (ro ? attr_pending_read_only : 0));
    side[name] = marked;
    if (!write_sidecar(dir_fd, side)) return false;
    if (complete(dir_fd, entry_fd, name, marked)) return true;
    // Nothing else has changed: the journal record goes as well.
    int e = errno;
    side = read_sidecar(dir_fd);
    if (before)
        side[name] = *before;
    else
        side.erase(name);
    write_sidecar(dir_fd, side);
    errno = e;
    return false;
}

bool AttrStore::complete(int dir_fd, int entry_fd, const std::string& name, uint8_t marked) const
{
    uint8_t bits = marked & static_cast<uint8_t>(~(attr_pending_mark | attr_pending_read_only));
    struct stat st;
    if (fstat(entry_fd, &st) != 0) return false;
    const mode_t mode = st.st_mode & 07777;
    const mode_t want = wanted_mode(mode, marked & attr_pending_read_only);
    mode_t now = mode;
    // On failure the file is put back as it was (errno kept): the journal
    // record alone then says what changed.
    std::optional<uint8_t> old_xattr;
    bool xattr_written = false;
    auto undo = [&] {
        int e = errno;
        if (xattr_written) {
            if (old_xattr)
                setxattr(fd_path(entry_fd).c_str(), attr_xattr_name, &*old_xattr, 1, 0);
            else
                removexattr(fd_path(entry_fd).c_str(), attr_xattr_name);
        }
        if (now != mode) chmod_entry(entry_fd, mode);
        errno = e;
        return false;
    };
    bool in_xattr = false;
    if (mode_ != AttrStoreMode::sidecar_only) {
        const std::string path = fd_path(entry_fd);
        uint8_t v = 0;
        if (getxattr(path.c_str(), attr_xattr_name, &v, 1) == 1) old_xattr = v;
        step("xattr");
        int r = setxattr(path.c_str(), attr_xattr_name, &bits, 1, 0);
        if (r != 0 && errno == EACCES && !(mode & S_IWUSR)) {
            // Only root may write the xattr of a file it cannot write.
            step("permissions");
            if (!chmod_entry(entry_fd, mode | S_IWUSR)) return undo();
            now = mode | S_IWUSR;
            step("xattr");
            r = setxattr(path.c_str(), attr_xattr_name, &bits, 1, 0);
        }
        if (r == 0)
            xattr_written = in_xattr = true;
        else if (mode_ == AttrStoreMode::xattr_only || !xattr_unsupported(errno))
            return undo();
    }
    if (want != now) {
        step("permissions");
        if (!chmod_entry(entry_fd, want)) return undo();
    }
    // Should this last write fail, the record still says what the
    // attributes are, and the next read of the entry finishes it.
    SidecarMap side = read_sidecar(dir_fd);
    auto it = side.find(name);
    if (in_xattr) {
        if (it == side.end()) return true;
        side.erase(it);
    } else {
        side[name] = bits;
    }
    write_sidecar(dir_fd, side);
    return true;
}

uint8_t AttrStore::finish_pending(int dir_fd, int entry_fd, const std::string& name, uint8_t marked) const
{
    uint8_t bits = marked & static_cast<uint8_t>(~(attr_pending_mark | attr_pending_read_only));
    return complete(dir_fd, entry_fd, name, marked) ? bits : marked;
}

} // namespace corvane
