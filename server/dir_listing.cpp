// Reading host directories into DOS listings, and the listing cache.
#include "server/dir_listing.h"

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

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
    if (out.stored && (*out.stored & attr_pending_mark) && S_ISREG(out.st.st_mode)) {
        out.stored = store.finish_pending(dir_fd, entry.get(), name, *out.stored);
        fstat(entry.get(), &out.st);
    }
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

bool has_tilde(const std::string& host) { return host.find('~') != std::string::npos; }

bool name_free(const DirListing& l, const FcbName& n) { return l.by_fcb.find(fcb_key(n)) == l.by_fcb.end(); }

void add_named(DirListing& l, const Candidate& c, const FcbName& n)
{
    size_t slot = l.entries.size();
    l.by_fcb[fcb_key(n)] = slot;
    l.by_host[c.host] = slot;
    l.entries.push_back(make_entry(c, n));
}

// A newcomer: its own name when that is a free 8.3 name, else the first free
// short name. False when no round gives a free one.
bool pick_name(const DirListing& l, const std::string& host, const CodePage& cp, FcbName& out)
{
    if (host_name_as_dos(host, cp, out) && name_free(l, out)) return true;
    for (unsigned round = 0; round < mangle_max_rounds; ++round) {
        out = mangle_host_name(host, cp, round);
        if (name_free(l, out)) return true;
    }
    return false;
}

// Names for a directory read in host order (see the header for the rules).
// Entries are placed in host order whatever order the names were decided in.
void assign_names(const std::vector<Candidate>& cands, const DirListing* previous, const CodePage& cp, DirListing& out)
{
    std::set<std::string> taken;
    std::vector<std::optional<FcbName>> names(cands.size());
    auto claim = [&](size_t i, const FcbName& n) {
        if (names[i] || !taken.insert(fcb_key(n)).second) return;
        names[i] = n;
    };
    if (previous) {
        for (size_t i = 0; i < cands.size(); ++i) {
            auto it = previous->by_host.find(cands[i].host);
            if (it != previous->by_host.end()) claim(i, previous->entries[it->second].fcb);
        }
    }
    std::vector<bool> valid(cands.size());
    std::vector<FcbName> own(cands.size());
    for (size_t i = 0; i < cands.size(); ++i) valid[i] = host_name_as_dos(cands[i].host, cp, own[i]);
    for (size_t i = 0; i < cands.size(); ++i)
        if (valid[i] && !has_tilde(cands[i].host)) claim(i, own[i]);
    for (size_t i = 0; i < cands.size(); ++i)
        if (!valid[i]) claim(i, mangle_host_name(cands[i].host, cp, 0));
    for (size_t i = 0; i < cands.size(); ++i)
        if (valid[i]) claim(i, own[i]);
    for (size_t i = 0; i < cands.size(); ++i)
        for (unsigned round = 0; !names[i] && round < mangle_max_rounds; ++round)
            claim(i, mangle_host_name(cands[i].host, cp, round));
    for (size_t i = 0; i < cands.size(); ++i)
        if (names[i]) add_named(out, cands[i], *names[i]);
}

} // namespace

const DirEntry* DirListing::find(const FcbName& n) const
{
    auto it = by_fcb.find(fcb_key(n));
    return it == by_fcb.end() ? nullptr : &entries[it->second];
}

const DirEntry* DirListing::find_host(const std::string& host) const
{
    auto it = by_host.find(host);
    return it == by_host.end() ? nullptr : &entries[it->second];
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

namespace {

void take_dir_stamp(const struct stat& dst, DirListing& l)
{
    l.mtime = dst.st_mtim;
    l.ctime = dst.st_ctim;
    l.ino = dst.st_ino;
    l.dev = dst.st_dev;
    l.dir_mtime = dst.st_mtime;
}

bool same_stamp(const struct stat& st, const DirListing& l)
{
    return st.st_ino == l.ino && st.st_dev == l.dev && st.st_mtim.tv_sec == l.mtime.tv_sec &&
        st.st_mtim.tv_nsec == l.mtime.tv_nsec && st.st_ctim.tv_sec == l.ctime.tv_sec &&
        st.st_ctim.tv_nsec == l.ctime.tv_nsec;
}

// Changes that concern one entry of a watched directory, and the directory
// itself going away.
constexpr uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
    IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// A listing with this many gaps, more than its live entries, is read again
// so that slots stay dense.
constexpr size_t compact_gaps = 1024;
// Slots a search position can name.
constexpr size_t max_slots = 0xFFFF - 2;

} // namespace

std::shared_ptr<DirListing> read_listing(int root_fd, const std::string& rel, int dir_fd, const AttrStore& store,
                                         const CodePage& cp, const DirListing* previous)
{
    auto out = std::make_shared<DirListing>();
    struct stat dst;
    if (fstat(dir_fd, &dst) != 0) return nullptr;
    take_dir_stamp(dst, *out);

    int dup_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dup_fd < 0) return nullptr;
    DIR* d = fdopendir(dup_fd);
    if (!d) {
        close(dup_fd);
        return nullptr;
    }
    SidecarMap side = store.read_sidecar(dir_fd);
    std::vector<Candidate> cands;
    size_t recorded = 0; // sidecar records whose name is here
    while (dirent* de = readdir(d)) {
        std::string name = de->d_name;
        if (name == "." || name == ".." || is_attr_sidecar(name)) continue;
        recorded += side.count(name);
        Candidate c;
        if (stat_entry(root_fd, rel, dir_fd, name, store, side, c)) cands.push_back(std::move(c));
    }
    closedir(d);
    // Records of names that are gone (left by a crash, or by a rename or
    // delete on the host) would hand their bits to the next entry of that
    // name.
    if (recorded < side.size()) {
        std::vector<std::string> strays;
        for (const auto& [name, bits] : side)
            if (faccessat(dir_fd, name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
                strays.push_back(name);
        store.forget(dir_fd, strays);
    }
    std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) { return a.host < b.host; });
    assign_names(cands, previous, cp, *out);
    return out;
}

DirCache::DirCache(const AttrStore& store, size_t capacity, bool watch) : store_(store), capacity_(capacity)
{
    if (watch) inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

DirCache::~DirCache()
{
    if (inotify_ >= 0) close(inotify_);
}

void DirCache::clear()
{
    while (!lru_.empty()) drop(lru_.back());
}

int DirCache::watch(int dir_fd)
{
    if (inotify_ < 0) return -1;
    return inotify_add_watch(inotify_, fd_path(dir_fd).c_str(), watch_mask);
}

void DirCache::drop(const Key& k)
{
    auto it = map_.find(k);
    if (it == map_.end()) return;
    Slot& s = it->second;
    if (s.wd >= 0) {
        auto w = by_wd_.find(s.wd);
        if (w != by_wd_.end()) {
            w->second.erase(k);
            // Two paths to one directory share its watch.
            if (w->second.empty()) {
                inotify_rm_watch(inotify_, s.wd);
                by_wd_.erase(w);
            }
        }
    }
    lru_.erase(s.lru);
    map_.erase(it);
}

std::shared_ptr<const DirListing> DirCache::get(const CodePage& cp, int share, int root_fd, const std::string& rel,
                                                bool fresh)
{
    drain();
    Fd dir(open_beneath(root_fd, rel, O_PATH | O_DIRECTORY));
    if (!dir.ok()) return nullptr;
    struct stat st;
    if (fstat(dir.get(), &st) != 0) return nullptr;
    Key k = key(cp.number(), share, rel);
    pages_.insert(cp.number());
    std::shared_ptr<DirListing> previous;
    auto it = map_.find(k);
    if (it != map_.end()) {
        Slot& s = it->second;
        DirListing& l = *s.listing;
        bool same_dir = st.st_ino == l.ino && st.st_dev == l.dev;
        bool current = l.watched ? same_dir && !s.stale : !fresh && same_stamp(st, l);
        if (current) {
            l.dir_mtime = st.st_mtime;
            lru_.splice(lru_.begin(), lru_, s.lru);
            return s.listing;
        }
        // Names given in this directory stay with their host names.
        if (same_dir) previous = s.listing;
        drop(k);
    }
    while (map_.size() >= capacity_ && !lru_.empty()) drop(lru_.back());
    // The watch comes first, so that no change made while the directory is
    // read goes unseen; a change the read already saw is applied again,
    // which changes nothing.
    int wd = watch(dir.get());
    auto l = read_listing(root_fd, rel, dir.get(), store_, cp, previous.get());
    if (!l) {
        if (wd >= 0 && by_wd_.find(wd) == by_wd_.end()) inotify_rm_watch(inotify_, wd);
        return nullptr;
    }
    ++scans_;
    lru_.push_front(k);
    Slot& s = map_[k];
    s.listing = l;
    s.lru = lru_.begin();
    s.dir = std::move(dir);
    s.root_fd = root_fd;
    s.rel = rel;
    s.page = &cp;
    s.wd = wd;
    l->watched = wd >= 0;
    if (wd >= 0) by_wd_[wd].insert(k);
    return l;
}

void DirCache::invalidate(int share, const std::string& rel, const std::string& entry)
{
    std::string name = entry; // may name a string inside a listing itself
    bool drained = false;
    // The directory is listed once per code page its clients speak.
    for (uint16_t page : pages_) {
        Key k = key(page, share, rel);
        auto it = map_.find(k);
        if (it == map_.end()) continue;
        if (!it->second.listing->watched) {
            drop(k);
            continue;
        }
        if (!drained) drain(); // the change is queued already: it happened in a call that has returned
        drained = true;
        it = map_.find(k);
        if (it != map_.end() && !name.empty() && !it->second.stale) refresh_entry(it->second, name);
    }
}

void DirCache::drain()
{
    if (inotify_ < 0) return;
    alignas(inotify_event) char buf[16384];
    for (;;) {
        ssize_t n = read(inotify_, buf, sizeof buf);
        if (n <= 0) return;
        for (ssize_t pos = 0; pos < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + pos);
            pos += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                // Events were lost: read every directory again (names kept).
                for (auto& [k, s] : map_) s.stale = true;
                continue;
            }
            auto w = by_wd_.find(ev->wd);
            if (w == by_wd_.end()) continue;
            std::string name = ev->len ? std::string(ev->name) : std::string();
            std::vector<Key> keys(w->second.begin(), w->second.end());
            for (const Key& k : keys) {
                auto it = map_.find(k);
                if (it == map_.end()) continue;
                if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                    // The directory went away or was moved: its path now
                    // names something else, if anything.
                    drop(k);
                    continue;
                }
                if (!name.empty()) apply(it->second, ev->mask, name);
            }
        }
    }
}

void DirCache::apply(Slot& s, uint32_t mask, const std::string& name)
{
    if (s.stale) return;
    if (is_attr_sidecar(name)) {
        // The sidecar holds bits of every entry: read the directory again.
        if (name == attr_sidecar_name) s.stale = true;
        return;
    }
    DirListing& l = *s.listing;
    if (mask & (IN_DELETE | IN_MOVED_FROM)) {
        auto it = l.by_host.find(name);
        if (it == l.by_host.end()) return;
        DirEntry& e = l.entries[it->second];
        l.by_fcb.erase(fcb_key(e.fcb));
        l.by_host.erase(it);
        e.gone = true;
        ++l.gone;
        if (l.gone > compact_gaps && l.gone > l.live()) s.stale = true;
        return;
    }
    refresh_entry(s, name);
}

// The entry of one host name as it is now: updated in place, added at the
// end, or removed when it is gone or unusable.
void DirCache::refresh_entry(Slot& s, const std::string& name)
{
    DirListing& l = *s.listing;
    SidecarMap side = store_.read_sidecar(s.dir.get());
    Candidate c;
    bool usable = stat_entry(s.root_fd, s.rel, s.dir.get(), name, store_, side, c);
    auto it = l.by_host.find(name);
    if (it != l.by_host.end()) {
        DirEntry& e = l.entries[it->second];
        if (usable) {
            FcbName keep = e.fcb;
            e = make_entry(c, keep);
            return;
        }
        l.by_fcb.erase(fcb_key(e.fcb));
        l.by_host.erase(it);
        e.gone = true;
        ++l.gone;
        return;
    }
    if (!usable) return;
    if (l.entries.size() >= max_slots) {
        s.stale = true;
        return;
    }
    FcbName n;
    if (pick_name(l, name, *s.page, n)) add_named(l, c, n);
}

} // namespace corvane
