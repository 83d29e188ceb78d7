// Reading host directories into DOS listings, and the listing cache.
#include "server/dir_listing.h"

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <set>
#include <unistd.h>

#include "server/dos_codes.h"
#include "server/fs_beneath.h"

namespace corvane {

namespace {

constexpr uint32_t dos_max_size = 0xFFFFFFFFu;

std::string fcb_key(const FcbName& n) { return std::string(n.data(), n.size()); }

struct Candidate {
    std::string host;
    struct stat st;
    std::optional<uint8_t> stored;
};

// Stats one directory entry without following it out of the share. False for
// anything DOS cannot use: special files, broken or escaping symlinks.
bool stat_entry(int root_fd, const std::string& rel, int dir_fd, const std::string& name, const AttrStore& store,
                const SidecarMap& side, Candidate& out)
{
    if (fstatat(dir_fd, name.c_str(), &out.st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    Fd entry(S_ISLNK(out.st.st_mode) ? open_beneath(root_fd, rel_join(rel, name), O_PATH)
                                     : openat(dir_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.ok()) return false;
    if (S_ISLNK(out.st.st_mode) && fstat(entry.get(), &out.st) != 0) return false;
    if (!S_ISREG(out.st.st_mode) && !S_ISDIR(out.st.st_mode)) return false;
    out.host = name;
    out.stored = store.load(entry.get(), side, name);
    return true;
}

DirEntry make_entry(const Candidate& c, const FcbName& fcb)
{
    DirEntry e;
    e.host = c.host;
    e.fcb = fcb;
    e.is_dir = S_ISDIR(c.st.st_mode);
    e.attr = dos_attr_of(c.st, c.stored);
    e.size = e.is_dir ? 0 : static_cast<uint64_t>(c.st.st_size);
    e.mtime = c.st.st_mtime;
    return e;
}

// Valid 8.3 names first (in host order), then short names for the rest.
void assign_names(const std::vector<Candidate>& cands, DirListing& out)
{
    std::set<std::string> taken;
    std::vector<bool> named(cands.size(), false);
    std::vector<FcbName> names(cands.size());
    for (size_t i = 0; i < cands.size(); ++i) {
        FcbName n;
        if (host_name_as_dos(cands[i].host, n) && taken.insert(fcb_key(n)).second) {
            names[i] = n;
            named[i] = true;
        }
    }
    for (size_t i = 0; i < cands.size(); ++i) {
        for (unsigned round = 0; !named[i] && round < mangle_max_rounds; ++round) {
            FcbName n = mangle_host_name(cands[i].host, round);
            if (taken.insert(fcb_key(n)).second) {
                names[i] = n;
                named[i] = true;
            }
        }
    }
    for (size_t i = 0; i < cands.size(); ++i) {
        if (!named[i]) continue;
        out.by_fcb[fcb_key(names[i])] = out.entries.size();
        out.entries.push_back(make_entry(cands[i], names[i]));
    }
}

} // namespace

const DirEntry* DirListing::find(const FcbName& n) const
{
    auto it = by_fcb.find(fcb_key(n));
    return it == by_fcb.end() ? nullptr : &entries[it->second];
}

uint8_t dos_attr_of(const struct stat& st, std::optional<uint8_t> stored)
{
    uint8_t a = 0;
    if (S_ISDIR(st.st_mode)) {
        a = attr_directory | (stored.value_or(0) & attr_stored);
    } else {
        a = stored ? (*stored & attr_stored) : attr_archive;
        if (!(st.st_mode & S_IWUSR)) a |= attr_read_only;
    }
    return a;
}

std::shared_ptr<const DirListing> read_listing(int root_fd, const std::string& rel, int dir_fd, const AttrStore& store)
{
    auto out = std::make_shared<DirListing>();
    struct stat dst;
    if (fstat(dir_fd, &dst) != 0) return nullptr;
    out->mtime = dst.st_mtim;
    out->ctime = dst.st_ctim;
    out->ino = dst.st_ino;
    out->dev = dst.st_dev;
    out->dir_mtime = dst.st_mtime;

    int dup_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dup_fd < 0) return nullptr;
    DIR* d = fdopendir(dup_fd);
    if (!d) {
        close(dup_fd);
        return nullptr;
    }
    SidecarMap side = store.read_sidecar(dir_fd);
    std::vector<Candidate> cands;
    while (dirent* de = readdir(d)) {
        std::string name = de->d_name;
        if (name == "." || name == ".." || is_attr_sidecar(name)) continue;
        Candidate c;
        if (stat_entry(root_fd, rel, dir_fd, name, store, side, c)) cands.push_back(std::move(c));
    }
    closedir(d);
    std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) { return a.host < b.host; });
    assign_names(cands, *out);
    return out;
}

std::shared_ptr<const DirListing> DirCache::get(int share, int root_fd, const std::string& rel, bool fresh)
{
    Fd dir(open_beneath(root_fd, rel, O_PATH | O_DIRECTORY));
    if (!dir.ok()) return nullptr;
    Key k = key(share, rel);
    auto it = map_.find(k);
    if (it != map_.end() && !fresh) {
        struct stat st;
        const DirListing& l = *it->second.first;
        if (fstat(dir.get(), &st) == 0 && st.st_ino == l.ino && st.st_dev == l.dev &&
            st.st_mtim.tv_sec == l.mtime.tv_sec && st.st_mtim.tv_nsec == l.mtime.tv_nsec &&
            st.st_ctim.tv_sec == l.ctime.tv_sec && st.st_ctim.tv_nsec == l.ctime.tv_nsec) {
            lru_.splice(lru_.begin(), lru_, it->second.second);
            return it->second.first;
        }
    }
    auto l = read_listing(root_fd, rel, dir.get(), store_);
    if (l) put(k, l);
    return l;
}

void DirCache::invalidate(int share, const std::string& rel)
{
    auto it = map_.find(key(share, rel));
    if (it == map_.end()) return;
    lru_.erase(it->second.second);
    map_.erase(it);
}

void DirCache::put(const Key& k, std::shared_ptr<const DirListing> l)
{
    auto it = map_.find(k);
    if (it != map_.end()) {
        lru_.erase(it->second.second);
        map_.erase(it);
    }
    while (map_.size() >= capacity_ && !lru_.empty()) {
        map_.erase(lru_.back());
        lru_.pop_back();
    }
    lru_.push_front(k);
    map_[k] = {std::move(l), lru_.begin()};
}

} // namespace corvane
