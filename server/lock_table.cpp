// Region overlap rules and bounds of the lock table.
#include "server/lock_table.h"

#include <iterator>

namespace corvane {

namespace {
// Keeps per-file maps of locked ranges in step with the counts per client and in total. lock() and
// unlock() check a whole request before changing anything, so a refusal leaves the table as it
// was. Searches by range go through overlapping(), which depends on the stored locks being
// disjoint. Both ways of removing a lock call forget() before the erase, and a file's map is
// dropped once it is empty. Zero-length ranges lock nothing and are skipped.
bool overlap(const LockRange& a, const LockRange& b)
{
    return a.len != 0 && b.len != 0 && a.start < b.start + b.len && b.start < a.start + a.len;
}
} // namespace

LockTable::FileLocks::const_iterator LockTable::overlapping(const FileLocks& f, uint64_t start, uint64_t len)
{
    if (len == 0) return f.end();
    // Locks are disjoint: only the last one starting at or before `start`
    // and the first one after it can reach into the range.
    auto next = f.upper_bound(start);
    // With [100,110) held, a query at 105 finds it here because 110 > 105. A query at 110 does
    // not: ranges that only meet do not overlap.
    if (next != f.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second.len > start) return prev;
    }
    if (next != f.end() && next->first < start + len) return next;
    return f.end();
}

LockResult LockTable::lock(dev_t dev, ino_t ino, uint16_t owner, const MacAddr& client,
                           const std::vector<LockRange>& ranges)
{
    size_t adding = 0;
    auto it = locks_.find({dev, ino});
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].len == 0) continue;
        if (it != locks_.end() && overlapping(it->second, ranges[i].start, ranges[i].len) != it->second.end())
            return LockResult::conflict;
        // Ranges within one request must be disjoint too. Two with the same start would otherwise
        // store one lock but be counted as two.
        for (size_t j = 0; j < i; ++j)
            if (overlap(ranges[j], ranges[i])) return LockResult::conflict;
        ++adding;
    }
    if (adding == 0) return LockResult::ok;
    // Both bounds are tested before the map entry is created: 4095 locks on the file plus 2 new
    // ones makes 4097, over 4096, and nothing is added.
    size_t on_file = it == locks_.end() ? 0 : it->second.size();
    if (on_file + adding > lock_ranges_per_file || count_of(client) + adding > lock_ranges_per_client)
        return LockResult::too_many;
    FileLocks& f = locks_[{dev, ino}];
    for (const LockRange& r : ranges)
        if (r.len != 0) f.emplace(r.start, Lock{r.len, owner, client});
    per_client_[client] += adding;
    total_ += adding;
    return LockResult::ok;
}

bool LockTable::unlock(dev_t dev, ino_t ino, uint16_t owner, const std::vector<LockRange>& ranges)
{
    auto it = locks_.find({dev, ino});
    std::vector<FileLocks::iterator> hits;
    for (const LockRange& r : ranges) {
        if (r.len == 0) continue;
        if (it == locks_.end()) return false;
        auto hit = it->second.find(r.start);
        // Only an exact match counts; part of a lock cannot be released.
        if (hit == it->second.end() || hit->second.owner != owner || hit->second.len != r.len) return false;
        for (auto h : hits)
            if (h == hit) return false; // the same range twice in one query
        hits.push_back(hit);
    }
    for (auto h : hits) {
        // The count needs the client stored in the lock, so this comes before the erase. Erasing
        // from a std::map leaves the other collected iterators valid.
        forget(h->second);
        it->second.erase(h);
    }
    if (it != locks_.end() && it->second.empty()) locks_.erase(it);
    return true;
}

bool LockTable::conflicts(dev_t dev, ino_t ino, uint16_t owner, uint64_t start, uint64_t len) const
{
    auto it = locks_.find({dev, ino});
    if (it == locks_.end() || len == 0) return false;
    const FileLocks& f = it->second;
    // Own locks in the range do not count; look past them.
    for (auto l = overlapping(f, start, len); l != f.end() && l->first < start + len; ++l)
        if (l->first + l->second.len > start && l->second.owner != owner) return true;
    return false;
}

void LockTable::release_owner(dev_t dev, ino_t ino, uint16_t owner)
{
    auto it = locks_.find({dev, ino});
    if (it == locks_.end()) return;
    for (auto l = it->second.begin(); l != it->second.end();) {
        if (l->second.owner == owner) {
            forget(l->second);
            // erase() returns the next element, which keeps the walk valid.
            l = it->second.erase(l);
        } else {
            ++l;
        }
    }
    if (it->second.empty()) locks_.erase(it);
}

size_t LockTable::count_of(const MacAddr& client) const
{
    auto it = per_client_.find(client);
    return it == per_client_.end() ? 0 : it->second;
}

// Adjusts the counts only; the caller erases the lock. A client reaching zero is removed, so
// per_client_ lists only current holders.
void LockTable::forget(const Lock& l)
{
    auto c = per_client_.find(l.client);
    if (c != per_client_.end() && --c->second == 0) per_client_.erase(c);
    --total_;
}

} // namespace corvane
