// Id allocation of the open-file table.
#include "server/open_files.h"

namespace corvane {

OpenFile* OpenFileTable::add()
{
    if (full()) return nullptr;
    // Ids run upward and wrap, skipping 0 and ids still in use, so a closed
    // id comes back only after the whole range has gone round.
    for (;;) {
        uint16_t id = next_id_++;
        if (next_id_ == 0) next_id_ = 1;
        if (id == 0 || files_.count(id)) continue;
        OpenFile& f = files_[id];
        f.id = id;
        return &f;
    }
}

OpenFile* OpenFileTable::find(uint16_t id)
{
    auto it = files_.find(id);
    return it == files_.end() ? nullptr : &it->second;
}

void OpenFileTable::remove(uint16_t id) { files_.erase(id); }

std::vector<uint16_t> OpenFileTable::owned_by(const MacAddr& owner) const
{
    std::vector<uint16_t> ids;
    for (const auto& [id, f] : files_)
        if (f.owner == owner) ids.push_back(id);
    return ids;
}

std::vector<const OpenFile*> OpenFileTable::on_file(dev_t dev, ino_t ino) const
{
    std::vector<const OpenFile*> out;
    for (const auto& [id, f] : files_)
        if (f.dev == dev && f.ino == ino) out.push_back(&f);
    return out;
}

} // namespace corvane
