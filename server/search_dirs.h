// The directory half of a search position. Find first hands the client a
// 16-bit directory value and a 16-bit position; find next brings both back,
// together with the template and attribute mask, so no search needs server
// memory of its own. The directory value names an entry of this table
// (drive and host path), shared by every search of that directory. Each
// client holds the values of its latest searches (see Server), and a held
// value is never given up; of the values no client holds, the table keeps a
// bounded number and reuses the least recently used one when full.
//
// Find first also leaves the listing it searched with the directory value,
// and find next continues on that same listing, so that entries deleted or
// added while a program walks the directory do not shift the positions it
// holds. Only the most recently searched directories keep a listing; for the
// others find next reads the directory again.
#pragma once
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <stdint.h>
#include <string>

#include "server/dir_listing.h"

namespace corvane {

class SearchDirs {
public:
    explicit SearchDirs(size_t capacity) : capacity_(capacity) {}
    // The value for a directory, allocated on first use.
    uint16_t id_for(int share, const std::string& rel);
    // The directory of a value; false when unknown (e.g. after a restart).
    bool lookup(uint16_t id, int& share, std::string& rel);
    // A client starts or stops holding a value. False when so many values
    // are held that no more fit the 16-bit range (the value then ends like
    // any other that nobody holds).
    bool hold(uint16_t id);
    void release(uint16_t id);
    size_t size() const { return by_id_.size(); }
    // The listing find first searched for this value, if still kept.
    void set_snapshot(uint16_t id, std::shared_ptr<const DirListing> l);
    std::shared_ptr<const DirListing> snapshot(uint16_t id) const;

private:
    struct Dir {
        int share;
        std::string rel;
        std::list<uint16_t>::iterator lru; // valid while nobody holds it
        std::shared_ptr<const DirListing> snapshot;
        size_t holders = 0;
    };
    void make_room();
    static constexpr size_t snapshot_capacity = 64;
    // Held values at most, so that held and kept values together always
    // leave free ones in the 16-bit range.
    static constexpr size_t max_held = 60000;
    size_t capacity_;
    size_t held_ = 0;
    std::deque<uint16_t> with_snapshot_;
    uint16_t next_ = 1;
    std::map<uint16_t, Dir> by_id_;
    std::map<std::pair<int, std::string>, uint16_t> by_dir_;
    std::list<uint16_t> lru_; // the values no client holds, most recent first
};

} // namespace corvane
