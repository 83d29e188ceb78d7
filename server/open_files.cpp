// Id allocation of the open-file table.
#include "server/open_files.h"

namespace corvane {

OpenFile* OpenFileTable::add(const MacAddr& owner)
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
        f.owner = owner;
        ++per_owner_[owner];
        return &f;
    }
}

OpenFile* OpenFileTable::find(uint16_t id)
{
    auto it = files_.find(id);
    return it == files_.end() ? nullptr : &it->second;
}

void OpenFileTable::remove(uint16_t id)
{
    auto it = files_.find(id);
    if (it == files_.end()) return;
    auto n = per_owner_.find(it->second.owner);
    if (n != per_owner_.end() && --n->second == 0) per_owner_.erase(n);
    files_.erase(it);
}

std::vector<uint16_t> OpenFileTable::all_ids() const
{
    std::vector<uint16_t> ids;
    for (const auto& [id, f] : files_) ids.push_back(id);
    return ids;
}

size_t OpenFileTable::count_of(const MacAddr& owner) const
{
    auto it = per_owner_.find(owner);
    return it == per_owner_.end() ? 0 : it->second;
}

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
