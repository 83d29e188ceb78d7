// A host directory as DOS sees it: every regular file and directory that can
// be reached beneath the share root, each with its DOS name, attributes, size
// and time. Unreachable symlinks, special files, the attribute sidecar and
// names without a free short name are left out.
//
// Slots: a listing read from disk holds its entries in host-name order; an
// entry that appears later is added at the end and one that goes keeps its
// slot as a gap, so the slot numbers that searches hand out never shift.
//
// Names: once a listing has given a host name its DOS name, the name stays
// with that host name for as long as the server runs (also when the listing
// is read again): a newcomer whose own name or short name is taken gets the
// next free short name instead. When a directory is read for the first time,
// valid 8.3 names keep themselves (the first in host order wins a case
// clash), except that a literal name with a tilde gives way to the first
// short name of a long name; the rest take the first free short name over the
// hash rounds.
//
// Keeping listings current: the cache watches each cached directory with
// inotify and applies every change (a create, delete, rename or attribute
// change, by a client or on the host) to the one entry it concerns, so no
// change costs a read of the whole directory. Where a directory cannot be
// watched, its listing is revalidated against the directory's change time and
// dropped whenever the server changes the directory itself.
#pragma once
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <stdint.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unordered_map>

#include "server/attr_store.h"
#include "server/dos_names.h"
#include "server/fs_beneath.h"

namespace corvane {

struct DirEntry {
    std::string host; // host name inside the directory
    FcbName fcb;      // the DOS name shown for it
    uint8_t attr = 0; // full DOS attribute byte
    uint64_t size = 0;
    time_t mtime = 0;
    bool is_dir = false;
    bool gone = false; // removed since; the slot stays so positions hold
};

struct DirListing {
    std::deque<DirEntry> entries; // by slot; a deque so entry references stay valid as it grows
    std::unordered_map<std::string, size_t> by_fcb;
    std::unordered_map<std::string, size_t> by_host;
    size_t gone = 0; // gaps among the entries
    timespec mtime{};
    timespec ctime{};
    ino_t ino = 0;
    dev_t dev = 0;
    time_t dir_mtime = 0; // for the "." and ".." entries
    bool watched = false; // kept current by change notification

    const DirEntry* find(const FcbName& n) const;
    const DirEntry* find_host(const std::string& host) const;
    size_t live() const { return entries.size() - gone; }
};

// Attribute byte of a host file from its mode and the stored bits.
uint8_t dos_attr_of(const struct stat& st, std::optional<uint8_t> stored);

// Reads a directory (dir_fd opened beneath the root; rel is its host path)
// with the DOS names of page `cp`. Names that `previous` gave keep them.
std::shared_ptr<DirListing> read_listing(int root_fd, const std::string& rel, int dir_fd, const AttrStore& store,
                                         const CodePage& cp, const DirListing* previous = nullptr);

class DirCache {
public:
    DirCache(const AttrStore& store, size_t capacity, bool watch = true);
    ~DirCache();
    DirCache(const DirCache&) = delete;
    DirCache& operator=(const DirCache&) = delete;

    // The listing of directory `rel` of share `share` in code page `cp`
    // (each page names the entries its own way), current as of this call.
    // With fresh = true an unwatched directory is read again. nullptr with
    // errno set when the directory cannot be opened. `cp` must outlive the
    // cache.
    std::shared_ptr<const DirListing> get(const CodePage& cp, int share, int root_fd, const std::string& rel,
                                          bool fresh = false);
    // The server changed directory `rel`: bring its listings up to date.
    // With `entry`, the server changed that entry's attributes: it is read
    // again as well (a symlinked entry's target may lie in a directory
    // whose changes this one is not told of).
    void invalidate(int share, const std::string& rel, const std::string& entry = {});
    void clear();
    // Whole-directory reads so far (each costs a stat per entry).
    uint64_t scans() const { return scans_; }

private:
    using Key = std::string;
    struct Slot {
        std::shared_ptr<DirListing> listing;
        std::list<Key>::iterator lru;
        Fd dir; // O_PATH descriptor of the directory
        int root_fd = -1;
        std::string rel;
        const CodePage* page = nullptr;
        int wd = -1;        // inotify watch, -1 for none
        bool stale = false; // read again at the next get (names carried over)
    };
    static Key key(uint16_t page, int share, const std::string& rel)
    {
        return std::to_string(page) + ":" + std::to_string(share) + ":" + rel;
    }
    void drain();
    void apply(Slot& s, uint32_t mask, const std::string& name);
    void refresh_entry(Slot& s, const std::string& name);
    void drop(const Key& k);
    // A watch on a directory (-1 when it cannot be watched).
    int watch(int dir_fd);

    const AttrStore& store_;
    size_t capacity_;
    int inotify_ = -1;
    uint64_t scans_ = 0;
    std::list<Key> lru_;
    std::unordered_map<Key, Slot> map_;
    std::unordered_map<int, std::set<Key>> by_wd_;
    std::set<uint16_t> pages_; // the code pages listings were made for
};

} // namespace corvane
