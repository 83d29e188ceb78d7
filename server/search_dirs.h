// The directory half of a search position. Find first hands the client a
// 16-bit directory value and a 16-bit position; find next brings both back,
// together with the template and attribute mask, so no search needs server
// memory of its own. The directory value names an entry of this table
// (drive and host path), shared by every search of that directory; the table
// is bounded and reuses its least recently used entry when full.
#pragma once
#include <list>
#include <map>
#include <stdint.h>
#include <string>

namespace corvane {

class SearchDirs {
public:
    explicit SearchDirs(size_t capacity) : capacity_(capacity) {}
    // The value for a directory, allocated on first use.
    uint16_t id_for(int share, const std::string& rel);
    // The directory of a value; false when unknown (e.g. after a restart).
    bool lookup(uint16_t id, int& share, std::string& rel);

private:
    struct Dir {
        int share;
        std::string rel;
        std::list<uint16_t>::iterator lru;
    };
    size_t capacity_;
    uint16_t next_ = 1;
    std::map<uint16_t, Dir> by_id_;
    std::map<std::pair<int, std::string>, uint16_t> by_dir_;
    std::list<uint16_t> lru_;
};

} // namespace corvane
