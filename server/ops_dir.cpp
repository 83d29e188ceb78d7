// Directory and name operations: remove, make and change directory, rename
// and delete (both with DOS wildcards on the old name / delete name).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/dos_codes.h"
#include "wire/payloads.h"
#include "server/server.h"
#include "wire/frame.h"

namespace corvane {

namespace {

// A directory is empty for DOS when it holds nothing but our sidecar.
bool only_sidecar_left(int dir_fd)
{
    // Opening "." gives a separate descriptor that can be read. The one passed in was opened with
    // O_PATH, which cannot list a directory, and it stays open for the caller's later unlinkat
    // calls.
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = fdopendir(fd);
    if (!d) {
        // Until fdopendir succeeds the descriptor is still ours to close; afterwards closedir
        // releases it together with the stream.
        close(fd);
        return false;
    }
    bool only = true;
    while (dirent* de = readdir(d)) {
        std::string n = de->d_name;
        // Every other host name counts, including one a DOS client could not see, so such a
        // directory stays in place.
        if (n != "." && n != ".." && !is_attr_sidecar(n)) only = false;
    }
    closedir(d);
    return only;
}

// Entries a wildcard rename or delete acts on: plain files, no hidden or
// system ones, as DOS does for its wildcard forms.
bool wild_target(const DirEntry& e) { return !e.is_dir && !(e.attr & (attr_hidden | attr_system)); }

// A rename's new name, with '?' in the new name taking the old character.
FcbName apply_rename_template(const FcbName& old_name, const FcbName& tmpl)
{
    FcbName out;
    for (size_t i = 0; i < fcb_name_len; ++i) out[i] = tmpl[i] == '?' ? old_name[i] : tmpl[i];
    return out;
}

} // namespace

// The host's own rmdir decides whether the directory is empty. Its contents are looked at only
// after it refuses, and a second rmdir then has the last word.
void Server::op_rmdir(const Query& q, const Share& s, Reply& r)
{
    if (s.def.read_only) return r.fail(err_access_denied);
    Resolved at;
    if (uint16_t e = locate(s, q.payload, q.payload_len, false, at)) return r.fail(e);
    if (at.is_root) return r.fail(err_access_denied);
    if (!at.entry) return r.fail(err_path_not_found);
    if (!at.entry->is_dir) return r.fail(err_access_denied); // a file, as FAT answers
    Fd parent(open_beneath(s.root.get(), at.dir_rel, O_PATH | O_DIRECTORY));
    if (!parent.ok()) return r.fail(err_path_not_found);
    // Copied because the name is still needed after changed() is called, when the listing behind
    // at.entry may no longer be the same.
    std::string target = at.entry->host;
    if (unlinkat(parent.get(), target.c_str(), AT_REMOVEDIR) != 0) {
        // Saved at once, since the open on the next line can overwrite errno.
        int e = errno;
        Fd dir(open_beneath(s.root.get(), at.host_rel(), O_PATH | O_DIRECTORY));
        if ((e == ENOTEMPTY || e == EEXIST) && dir.ok() && only_sidecar_left(dir.get())) {
            // Either file may be absent, so these results are not checked; the rmdir below reports
            // whatever still stands in the way.
            unlinkat(dir.get(), attr_sidecar_name, 0);
            unlinkat(dir.get(), attr_sidecar_tmp, 0);
            if (unlinkat(parent.get(), target.c_str(), AT_REMOVEDIR) != 0)
                return r.fail(dos_error_of(errno, err_path_not_found));
        } else {
            return r.fail(dos_error_of(e, err_path_not_found));
        }
    }
    store_.forget(parent.get(), target);
    changed(s, at.dir_rel);
    // The removed path is reported as well as its parent: the parent lost an entry, and the
    // directory's own contents no longer exist.
    changed(s, rel_join(at.dir_rel, target));
}

void Server::op_mkdir(const Query& q, const Share& s, Reply& r)
{
    if (s.def.read_only) return r.fail(err_access_denied);
    Resolved at;
    if (uint16_t e = locate(s, q.payload, q.payload_len, false, at)) return r.fail(e);
    // A file of that name refuses the request just as a directory does.
    if (at.is_root || at.entry) return r.fail(err_access_denied);
    Fd parent(open_beneath(s.root.get(), at.dir_rel, O_PATH | O_DIRECTORY));
    if (!parent.ok()) return r.fail(err_path_not_found);
    std::string host;
    if (!host_name(at.name, host)) return r.fail(err_path_not_found);
    // The process umask still narrows 0777. If the name has appeared on the host since the lookup,
    // mkdirat fails and its errno gives the answer.
    if (mkdirat(parent.get(), host.c_str(), 0777) != 0) return r.fail(dos_error_of(errno, err_path_not_found));
    changed(s, at.dir_rel);
}

// Only checks that the path names a directory. No current directory is recorded here, and a reply
// left untouched means success.
void Server::op_chdir(const Query& q, const Share& s, Reply& r)
{
    Resolved at;
    if (uint16_t e = locate(s, q.payload, q.payload_len, false, at, err_path_not_found)) return r.fail(e);
    if (!at.is_root && !(at.entry && at.entry->is_dir)) return r.fail(err_path_not_found);
}

// Renames one entry for both the plain and the wildcard form, returning 0 or a DOS error. The new
// name comes separately from `to`, because under a wildcard it differs for each match.
uint16_t Server::rename_one(const Share& s, const Resolved& from, const DirEntry& e, const Resolved& to,
                            const FcbName& new_name)
{
    Fd old_dir(open_beneath(s.root.get(), from.dir_rel, O_PATH | O_DIRECTORY));
    Fd new_dir(open_beneath(s.root.get(), to.dir_rel, O_PATH | O_DIRECTORY));
    if (!old_dir.ok() || !new_dir.ok()) return err_path_not_found;
    std::string new_host;
    if (!host_name(new_name, new_host)) return err_path_not_found;
    // Never replace an existing file: a rename that would lose data fails.
    if (!store_.rename(old_dir.get(), e.host, new_dir.get(), new_host)) return dos_error_of(errno, err_file_not_found);
    changed(s, from.dir_rel);
    changed(s, to.dir_rel);
    // A renamed directory's old path stops being valid too, not just the listing that held its
    // name.
    if (e.is_dir) changed(s, rel_join(from.dir_rel, e.host));
    return 0;
}

void Server::op_rename(const Query& q, const Share& s, Reply& r)
{
    if (s.def.read_only) return r.fail(err_access_denied);
    if (q.payload_len < rename_rq_old) return r.fail(err_invalid_parameter);
    size_t n_old = q.payload[rename_rq_old_len];
    size_t new_at = rename_rq_old + n_old;
    // Keeps the subtraction for the new path's length from wrapping below zero. Equality passes
    // and hands locate an empty new path.
    if (new_at > q.payload_len) return r.fail(err_invalid_parameter);
    Resolved from, to;
    if (uint16_t e = locate(s, q.payload + rename_rq_old, n_old, true, from)) return r.fail(e);
    if (from.is_root) return r.fail(err_access_denied);
    if (uint16_t e = locate(s, q.payload + new_at, q.payload_len - new_at, false, to)) return r.fail(e);
    if (to.is_root) return r.fail(err_access_denied);

    if (!has_wildcard(std::string_view(from.name.data(), fcb_name_len))) {
        if (!from.entry) return r.fail(err_file_not_found);
        // An existing target is never replaced, the entry itself included
        // (a FAT drive refuses a rename onto its own name too), and a
        // directory may change its name but not its parent.
        if (to.entry) return r.fail(err_access_denied);
        if (from.entry->is_dir && to.dir_rel != from.dir_rel) return r.fail(err_access_denied);
        if (uint16_t e = rename_one(s, from, *from.entry, to, to.name)) r.fail(e);
        return;
    }
    bool any = false;
    // Entries are copied before the first rename, because each rename reports its directories as
    // changed and the listing being walked could change underneath the loop.
    std::vector<DirEntry> matches;
    for (const DirEntry& e : from.listing->entries)
        if (!e.gone && wild_target(e) && fcb_match(from.name, e.fcb)) matches.push_back(e);
    for (const DirEntry& e : matches) {
        FcbName target = apply_rename_template(e.fcb, to.name);
        Resolved dest = to;
        // Looked up again for each match so that earlier renames count. Renaming A1.TXT and A2.TXT
        // to B.TXT moves the first, then finds B.TXT taken and refuses the second; the first keeps
        // its new name.
        auto listing = cache_.get(page(), s.index, s.root.get(), to.dir_rel, true);
        if (listing && listing->find(target)) return r.fail(err_access_denied);
        if (uint16_t err = rename_one(s, from, e, dest, target)) return r.fail(err);
        any = true;
    }
    if (!any) r.fail(err_file_not_found);
}

uint16_t Server::delete_one(const Share& s, const Resolved& at, const DirEntry& e)
{
    if (e.is_dir) return err_file_not_found; // delete looks for files only, as on FAT
    Fd dir(open_beneath(s.root.get(), at.dir_rel, O_PATH | O_DIRECTORY));
    if (!dir.ok()) return err_path_not_found;
    Fd entry(open_beneath(s.root.get(), rel_join(at.dir_rel, e.host), O_PATH));
    struct stat st;
    if (!entry.ok() || fstat(entry.get(), &st) != 0) return err_file_not_found;
    // Tested here because a host unlink depends on the directory's permissions, not the file's,
    // and would remove a read-only file.
    if (!(st.st_mode & S_IWUSR)) return err_access_denied;                           // read-only
    // The host would also unlink a file that is open. Matching by device and inode finds an open
    // made under another name or through another share.
    if (!files_.on_file(st.st_dev, st.st_ino).empty()) return err_sharing_violation; // open by some client
    if (unlinkat(dir.get(), e.host.c_str(), 0) != 0) return dos_error_of(errno, err_file_not_found);
    store_.forget(dir.get(), e.host);
    changed(s, at.dir_rel);
    return 0;
}

void Server::op_delete(const Query& q, const Share& s, Reply& r)
{
    if (s.def.read_only) return r.fail(err_access_denied);
    Resolved at;
    if (uint16_t e = locate(s, q.payload, q.payload_len, true, at)) return r.fail(e);
    if (at.is_root) return r.fail(err_access_denied);
    if (!has_wildcard(std::string_view(at.name.data(), fcb_name_len))) {
        if (!at.entry) return r.fail(err_file_not_found);
        if (uint16_t e = delete_one(s, at, *at.entry)) r.fail(e);
        return;
    }
    // Copied for the same reason as in op_rename: delete_one reports the directory as changed
    // after each removal.
    std::vector<DirEntry> matches;
    for (const DirEntry& e : at.listing->entries)
        if (!e.gone && wild_target(e) && fcb_match(at.name, e.fcb)) matches.push_back(e);
    // Deletes what it may; reports the first refusal only when nothing went.
    uint16_t first_refusal = 0;
    bool any = false;
    for (const DirEntry& e : matches) {
        // Unlike a wildcard rename, a refusal does not end the loop. With one read-only match and
        // one deletable match, the second still goes and the request succeeds.
        uint16_t err = delete_one(s, at, e);
        if (err == 0)
            any = true;
        else if (!first_refusal)
            first_refusal = err;
    }
    // With no matches at all there is no refusal to report, so the answer is "file not found".
    if (!any) r.fail(first_refusal ? first_refusal : err_file_not_found);
}

} // namespace corvane
