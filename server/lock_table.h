// Byte-range locks, shared by all clients: a region locked through one open
// file cannot be locked, read or written through any other. Locks belong to
// the open file (its id) and go when it is closed.
//
// No two locks on a file overlap (an overlapping lock is refused whoever
// holds the other), so each file keeps its locks ordered by start and every
// lookup touches at most two neighbours: the cost does not grow with the
// locks held. Each client may hold a bounded number of ranges, and each file
// carry a bounded number; a lock beyond either bound is refused as "sharing
// buffer exceeded" (24h), the DOS answer when the lock table is full.
#pragma once
#include <map>
#include <unordered_map>
#include <stdint.h>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "net/mac.h"

namespace corvane {

struct LockRange {
    uint64_t start = 0;
    uint64_t len = 0;
};

enum class LockResult { ok, conflict, too_many };

constexpr size_t lock_ranges_per_client = 1024;
constexpr size_t lock_ranges_per_file = 4096;

class LockTable {
public:
    // Locks every range or none.
    LockResult lock(dev_t dev, ino_t ino, uint16_t owner, const MacAddr& client, const std::vector<LockRange>& ranges);
    // Unlocks every range or none; each must be an exact lock of the owner.
    bool unlock(dev_t dev, ino_t ino, uint16_t owner, const std::vector<LockRange>& ranges);
    // True when [start, start+len) touches a lock of another owner.
    bool conflicts(dev_t dev, ino_t ino, uint16_t owner, uint64_t start, uint64_t len) const;
    void release_owner(dev_t dev, ino_t ino, uint16_t owner);
    size_t count() const { return total_; }
    size_t count_of(const MacAddr& client) const;

private:
    struct Lock {
        uint64_t len;
        uint16_t owner;
        MacAddr client;
    };
    using Key = std::pair<dev_t, ino_t>;
    using FileLocks = std::map<uint64_t, Lock>; // by start
    // The lock overlapping [start, start+len), if any.
    static FileLocks::const_iterator overlapping(const FileLocks& f, uint64_t start, uint64_t len);
    void forget(const Lock& l);

    std::map<Key, FileLocks> locks_;
    std::unordered_map<MacAddr, size_t, MacHash> per_client_;
    size_t total_ = 0;
};

} // namespace corvane
