// The open-file table: one entry per file a client has open, named on the
// wire by a 16-bit id. The table is bounded; an id is never handed out again
// while its file is open; every entry records its owner's MAC so that a
// client's files can be closed when it starts over or falls idle, and so that
// no client can use another's id.
#pragma once
#include <chrono>
#include <map>
#include <unordered_map>
#include <stdint.h>
#include <string>
#include <sys/types.h>
#include <vector>

#include "server/dos_names.h"
#include "server/fs_beneath.h"
#include "net/mac.h"

namespace corvane {

using Clock = std::chrono::steady_clock;

struct OpenFile {
    uint16_t id = 0;
    MacAddr owner{};
    Fd fd;
    int share = 0;
    std::string dir_rel; // host directory and name, for attribute upkeep
    std::string host_name;
    dev_t dev = 0;
    ino_t ino = 0;
    uint8_t access = 0;  // granted access (read, write, read/write)
    uint8_t sharing = 0; // sharing mode from the open mode byte
    bool written = false;
    // The NUL device: no host file and no descriptor; it swallows writes
    // and reads as empty.
    bool nul_device = false;
    // Open since before its client seemed to start over (its sequence
    // numbers began again): given back when slots run short, unless the
    // client uses it again first.
    bool stale = false;
};

class OpenFileTable {
public:
    explicit OpenFileTable(size_t capacity) : capacity_(capacity) {}

    bool full() const { return files_.size() >= capacity_; }
    size_t size() const { return files_.size(); }
    size_t capacity() const { return capacity_; }
    // Takes the next free id for a file of `owner`; the caller fills the
    // rest. Null when full.
    OpenFile* add(const MacAddr& owner);
    OpenFile* find(uint16_t id);
    void remove(uint16_t id);
    // Ids of files owned by a client, and how many there are.
    std::vector<uint16_t> owned_by(const MacAddr& owner) const;
    size_t count_of(const MacAddr& owner) const;
    std::vector<uint16_t> all_ids() const;
    // Open entries on the same host file.
    std::vector<const OpenFile*> on_file(dev_t dev, ino_t ino) const;

private:
    size_t capacity_;
    uint16_t next_id_ = 1;
    std::map<uint16_t, OpenFile> files_;
    std::unordered_map<MacAddr, size_t, MacHash> per_owner_;
};

} // namespace corvane
