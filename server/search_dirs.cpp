// Directory values for searches.
#include "server/search_dirs.h"

namespace corvane {

// A directory keeps one value as long as it stays in the table, so by_dir_ and by_id_ gain and
// lose entries together. The list lru_ has exactly the values with zero holders: hold takes one
// out, release puts it back.
uint16_t SearchDirs::id_for(int share, const std::string& rel)
{
    auto hit = by_dir_.find({share, rel});
    if (hit != by_dir_.end()) {
        Dir& d = by_id_[hit->second];
        // hold erased the list node of a held value, so only an unheld one can be moved.
        if (d.holders == 0) lru_.splice(lru_.begin(), lru_, d.lru);
        return hit->second;
    }
    make_room();
    uint16_t id;
    // The counter goes from 65535 back to 1 and skips values in use. At a capacity of 4096, at
    // most 60000 held and 4095 unheld values are taken, so a free one turns up.
    do {
        id = next_++;
        if (next_ == 0) next_ = 1;
    } while (id == 0 || by_id_.count(id));
    lru_.push_front(id);
    by_id_[id] = Dir{share, rel, lru_.begin(), nullptr};
    by_dir_[{share, rel}] = id;
    return id;
}

bool SearchDirs::lookup(uint16_t id, int& share, std::string& rel)
{
    auto it = by_id_.find(id);
    if (it == by_id_.end()) return false;
    share = it->second.share;
    rel = it->second.rel;
    if (it->second.holders == 0) lru_.splice(lru_.begin(), lru_, it->second.lru);
    return true;
}

void SearchDirs::make_room()
{
    while (lru_.size() >= capacity_) {
        uint16_t old = lru_.back();
        lru_.pop_back();
        Dir& d = by_id_[old];
        // This must precede the by_id_ erase, which destroys d and the key fields read here.
        by_dir_.erase({d.share, d.rel});
        if (d.snapshot) std::erase(with_snapshot_, old);
        by_id_.erase(old);
    }
}

bool SearchDirs::hold(uint16_t id)
{
    auto it = by_id_.find(id);
    if (it == by_id_.end()) return false;
    if (it->second.holders == 0) {
        // Only a first holder can meet the limit; further holders share the same count.
        if (held_ >= max_held) return false;
        lru_.erase(it->second.lru);
        ++held_;
    }
    ++it->second.holders;
    return true;
}

void SearchDirs::release(uint16_t id)
{
    auto it = by_id_.find(id);
    if (it == by_id_.end() || it->second.holders == 0) return;
    if (--it->second.holders == 0) {
        --held_;
        lru_.push_front(id);
        it->second.lru = lru_.begin();
        // This may erase the record behind it.
        make_room();
    }
}

void SearchDirs::set_snapshot(uint16_t id, std::shared_ptr<const DirListing> l)
{
    auto it = by_id_.find(id);
    if (it == by_id_.end()) return;
    // Queued only when it had no listing, so a value is never in the queue twice.
    if (!it->second.snapshot) with_snapshot_.push_back(id);
    it->second.snapshot = std::move(l);
    while (with_snapshot_.size() > snapshot_capacity) {
        auto old = by_id_.find(with_snapshot_.front());
        with_snapshot_.pop_front();
        if (old != by_id_.end()) old->second.snapshot.reset();
    }
}

std::shared_ptr<const DirListing> SearchDirs::snapshot(uint16_t id) const
{
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second.snapshot;
}

} // namespace corvane
