// Byte-range locks, shared by all clients: a region locked through one open
// file cannot be locked, read or written through any other. Locks belong to
// the open file (its id) and go when it is closed.
#pragma once
#include <map>
#include <stdint.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace corvane {

struct LockRange {
    uint64_t start = 0;
    uint64_t len = 0;
};

class LockTable {
public:
    // Locks every range or none; false when one overlaps an existing lock.
    bool lock(dev_t dev, ino_t ino, uint16_t owner, const std::vector<LockRange>& ranges);
    // Unlocks every range or none; each must be an exact lock of the owner.
    bool unlock(dev_t dev, ino_t ino, uint16_t owner, const std::vector<LockRange>& ranges);
    // True when [start, start+len) touches a lock of another owner.
    bool conflicts(dev_t dev, ino_t ino, uint16_t owner, uint64_t start, uint64_t len) const;
    void release_owner(dev_t dev, ino_t ino, uint16_t owner);
    size_t count() const;

private:
    struct Lock {
        LockRange r;
        uint16_t owner;
    };
    using Key = std::pair<dev_t, ino_t>;
    std::map<Key, std::vector<Lock>> locks_;
};

} // namespace corvane
