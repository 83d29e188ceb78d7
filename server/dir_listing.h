// A host directory as DOS sees it: every regular file and directory that can
// be reached beneath the share root, each with its DOS name, attributes, size
// and time. Entries are sorted by host name, which is also the order in which
// name collisions are solved: names that are valid 8.3 keep themselves (the
// first in host order wins a case clash), the others take the first free
// short name over the hash rounds. Unreachable symlinks, special files, the
// attribute sidecar and names without a free short name are left out.
//
// Listings are cached per directory and revalidated against the directory's
// change time; the server drops a directory's listing whenever it changes
// that directory itself.
#pragma once
#include <list>
#include <memory>
#include <stdint.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unordered_map>
#include <vector>

#include "server/attr_store.h"
#include "server/dos_names.h"

namespace corvane {

struct DirEntry {
    std::string host; // host name inside the directory
    FcbName fcb;      // the DOS name shown for it
    uint8_t attr = 0; // full DOS attribute byte
    uint64_t size = 0;
    time_t mtime = 0;
    bool is_dir = false;
};

struct DirListing {
    std::vector<DirEntry> entries; // sorted by host name
    std::unordered_map<std::string, size_t> by_fcb;
    timespec mtime{};
    timespec ctime{};
    ino_t ino = 0;
    dev_t dev = 0;
    time_t dir_mtime = 0; // for the "." and ".." entries

    const DirEntry* find(const FcbName& n) const;
};

// Attribute byte of a host file from its mode and the stored bits.
uint8_t dos_attr_of(const struct stat& st, std::optional<uint8_t> stored);

// Reads a directory (dir_fd opened beneath the root; rel is its host path).
std::shared_ptr<const DirListing> read_listing(int root_fd, const std::string& rel, int dir_fd, const AttrStore& store);

class DirCache {
public:
    DirCache(const AttrStore& store, size_t capacity) : store_(store), capacity_(capacity) {}

    // The listing of directory `rel` of share `share`, read again when the
    // directory changed since it was cached (or always with fresh = true).
    // nullptr with errno set when the directory cannot be opened.
    std::shared_ptr<const DirListing> get(int share, int root_fd, const std::string& rel, bool fresh = false);
    void invalidate(int share, const std::string& rel);
    void clear() { map_.clear(); lru_.clear(); }

private:
    using Key = std::string;
    static Key key(int share, const std::string& rel) { return std::to_string(share) + ":" + rel; }
    void put(const Key& k, std::shared_ptr<const DirListing> l);

    const AttrStore& store_;
    size_t capacity_;
    std::list<Key> lru_;
    std::unordered_map<Key, std::pair<std::shared_ptr<const DirListing>, std::list<Key>::iterator>> map_;
};

} // namespace corvane
