// Region overlap rules of the lock table.
#include "server/lock_table.h"

#include <algorithm>

namespace corvane {

namespace {
bool overlap(const LockRange& a, const LockRange& b)
{
    return a.len != 0 && b.len != 0 && a.start < b.start + b.len && b.start < a.start + a.len;
}
} // namespace

bool LockTable::lock(dev_t dev, ino_t ino, uint16_t owner, const std::vector<LockRange>& ranges)
{
    std::vector<Lock>& list = locks_[{dev, ino}];
    for (size_t i = 0; i < ranges.size(); ++i) {
        for (const Lock& l : list)
            if (overlap(l.r, ranges[i])) return false;
        for (size_t j = 0; j < i; ++j)
            if (overlap(ranges[j], ranges[i])) return false;
    }
    for (const LockRange& r : ranges)
        if (r.len != 0) list.push_back({r, owner});
    if (list.empty()) locks_.erase({dev, ino});
    return true;
}

bool LockTable::unlock(dev_t dev, ino_t ino, uint16_t owner, const std::vector<LockRange>& ranges)
{
    auto it = locks_.find({dev, ino});
    std::vector<Lock> list = it == locks_.end() ? std::vector<Lock>{} : it->second;
    for (const LockRange& r : ranges) {
        if (r.len == 0) continue;
        auto hit = std::find_if(list.begin(), list.end(), [&](const Lock& l) {
            return l.owner == owner && l.r.start == r.start && l.r.len == r.len;
        });
        if (hit == list.end()) return false;
        list.erase(hit);
    }
    if (list.empty()) {
        if (it != locks_.end()) locks_.erase(it);
    } else {
        it->second = std::move(list);
    }
    return true;
}

bool LockTable::conflicts(dev_t dev, ino_t ino, uint16_t owner, uint64_t start, uint64_t len) const
{
    auto it = locks_.find({dev, ino});
    if (it == locks_.end()) return false;
    LockRange r{start, len};
    for (const Lock& l : it->second)
        if (l.owner != owner && overlap(l.r, r)) return true;
    return false;
}

void LockTable::release_owner(dev_t dev, ino_t ino, uint16_t owner)
{
    auto it = locks_.find({dev, ino});
    if (it == locks_.end()) return;
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Lock& l) { return l.owner == owner; }), list.end());
    if (list.empty()) locks_.erase(it);
}

size_t LockTable::count() const
{
    size_t n = 0;
    for (const auto& [k, v] : locks_) n += v.size();
    return n;
}

} // namespace corvane
