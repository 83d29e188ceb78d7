// Find first and find next. A search position counts through a directory:
// slot 0 is the volume label in the root or "." elsewhere, slot 1 is ".."
// outside the root, and slot 2 + i is the i-th entry of the listing (in host
// name order). Each reply hands back the directory value and the slot after
// the one found; find next continues from there with the template and mask
// the client sends again. The DOS mask rules: entries with the hidden, system
// or directory bit are found only when the mask has those bits; read-only
// and archive never matter; a mask of exactly the volume bit finds the label
// alone, searched for in the root whatever directory the path names (as the
// kernels ask for it from a subdirectory). A device name finds the device,
// with the device bit, in every existing directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>

#include "server/dos_codes.h"
#include "wire/bytes.h"
#include "wire/payloads.h"
#include "server/server.h"
#include "wire/frame.h"

namespace corvane {

namespace {

constexpr uint32_t slot_label_or_dot = 0;
constexpr uint32_t slot_dotdot = 1;
constexpr uint32_t first_entry_slot = 2;
// The search position is 16 bits and each reply hands back the slot after
// the one found, so the last slot a search can show is one below the top;
// the top value itself means the search has ended. Entries beyond are not
// shown (and logged once per directory).
constexpr uint32_t end_slot = 0xFFFF;
// Directories a client can be searching at once (nested walks hold one per
// level) before its oldest search may end.
constexpr size_t searches_per_client = 32;

const FcbName fcb_dot = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
const FcbName fcb_dotdot = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

bool mask_admits(uint8_t mask, uint8_t attr)
{
    if (mask == attr_volume) return false; // label-only search
    return (attr & (attr_hidden | attr_system | attr_directory) & ~mask) == 0;
}

struct Found {
    uint8_t attr;
    FcbName name;
    time_t mtime;
    uint64_t size;
};

void fill_reply(Reply& r, const Found& f, DosStamp t, uint16_t dir_id, uint32_t next_slot)
{
    r.payload.assign(reply_len_find, 0);
    r.payload[find_rp_attr] = f.attr;
    for (size_t i = 0; i < fcb_name_len; ++i) r.payload[find_rp_name + i] = static_cast<uint8_t>(f.name[i]);
    put_le16(r.payload.data() + find_rp_time, t.time);
    put_le16(r.payload.data() + find_rp_date, t.date);
    put_le32(r.payload.data() + find_rp_size, static_cast<uint32_t>(f.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : f.size));
    put_le16(r.payload.data() + find_rp_dir, dir_id);
    put_le16(r.payload.data() + find_rp_pos, static_cast<uint16_t>(next_slot));
}

} // namespace

bool Server::search(const Share& s, const std::string& dir_rel, const DirListing& l, uint16_t dir_id, uint32_t pos,
                    uint8_t mask, const FcbName& tmpl, Reply& r)
{
    bool root = dir_rel.empty();
    const uint32_t slots = first_entry_slot + static_cast<uint32_t>(std::min<size_t>(l.entries.size(), end_slot));
    for (uint32_t slot = pos; slot < end_slot && slot < slots; ++slot) {
        Found f{};
        if (slot == slot_label_or_dot && root) {
            if (!(mask & attr_volume) || !fcb_match(tmpl, s.label)) continue;
            f = {attr_volume, s.label, l.dir_mtime, 0};
        } else if (slot < first_entry_slot) {
            if (root || !(mask & attr_directory)) continue;
            f = {attr_directory, slot == slot_dotdot ? fcb_dotdot : fcb_dot, l.dir_mtime, 0};
            if (!fcb_match(tmpl, f.name)) continue;
        } else {
            const DirEntry& e = l.entries[slot - first_entry_slot];
            if (e.gone || !mask_admits(mask, e.attr) || !fcb_match(tmpl, e.fcb)) continue;
            // The listing may be older than the file's last write: take size,
            // time and permissions as they are now, and skip what is gone.
            struct stat st;
            Fd entry(open_beneath(s.root.get(), rel_join(dir_rel, e.host), O_PATH));
            if (!entry.ok() || fstat(entry.get(), &st) != 0) continue;
            uint8_t attr = e.attr;
            if (!e.is_dir) {
                attr = static_cast<uint8_t>(attr & ~attr_read_only);
                if (!(st.st_mode & S_IWUSR)) attr |= attr_read_only;
            }
            f = {attr, e.fcb, st.st_mtime, e.is_dir ? 0 : static_cast<uint64_t>(st.st_size)};
        }
        fill_reply(r, f, stamp(f.mtime), dir_id, slot + 1);
        return true;
    }
    if (slots > end_slot) log_long_directory(s, dir_rel, l.entries.size());
    return false;
}

void Server::log_long_directory(const Share& s, const std::string& dir_rel, size_t entries)
{
    if (!log_ || !long_dirs_logged_.insert({s.index, dir_rel}).second) return;
    std::string host = dir_rel.empty() ? s.def.host_dir : rel_join(s.def.host_dir, dir_rel);
    log_(std::string("drive ") + s.def.letter + ": directory " + host + " has " + std::to_string(entries) +
         " entries; a DOS search ends after the first " + std::to_string(end_slot - first_entry_slot) +
         " and the rest is not shown");
}

// The client holds the value of each of its latest searches, so that no
// amount of searching elsewhere ends them.
void Server::hold_search(Client& c, uint16_t dir_id)
{
    auto held = std::find(c.searches.begin(), c.searches.end(), dir_id);
    if (held != c.searches.end()) {
        c.searches.erase(held); // moves to the back below
    } else {
        if (!dirs_.hold(dir_id)) return;
        if (c.searches.size() >= searches_per_client) {
            dirs_.release(c.searches.front());
            c.searches.pop_front();
        }
    }
    c.searches.push_back(dir_id);
}

void Server::op_find_first(Client& c, const Query& q, const Share& s, Reply& r)
{
    if (q.payload_len < ff_rq_path) return r.fail(err_invalid_parameter);
    uint8_t mask = q.payload[ff_rq_attr];
    DosPath path;
    if (uint16_t e = parse_wire_path(q.payload + ff_rq_path, q.payload_len - ff_rq_path, true, page(), path))
        return r.fail(e);
    // The root itself has no entry to find (a kernel sends it for ".." in
    // a directory beneath the root): FAT finds nothing either.
    if (path.comps.empty()) return r.fail(err_no_more_files);
    Resolved at;
    if (uint16_t e = resolve_path(s, cache_, page(), path, at)) return r.fail(e);
    const bool label_only = mask == attr_volume;
    const std::string dir_rel = label_only ? std::string() : at.dir_rel;
    auto listing = cache_.get(page(), s.index, s.root.get(), dir_rel);
    if (!listing) return r.fail(err_path_not_found);
    uint16_t dir_id = dirs_.id_for(search_view(s), dir_rel);
    dirs_.set_snapshot(dir_id, listing);
    hold_search(c, dir_id);
    if (at.device != DosDevice::none && !label_only) {
        // The device itself, once: find next goes on past the last slot.
        FcbName name = at.name; // its base: the device has no extension
        std::fill(name.begin() + fcb_base_len, name.end(), ' ');
        time_t now = time(nullptr);
        fill_reply(r, {attr_device, name, now, 0}, stamp(now), dir_id, end_slot);
        return;
    }
    if (!search(s, dir_rel, *listing, dir_id, 0, mask, at.name, r)) r.fail(err_no_more_files);
}

void Server::op_find_next(const Query& q, const Share& s, Reply& r)
{
    if (q.payload_len < fn_rq_len) return r.fail(err_invalid_parameter);
    uint16_t dir_id = le16(q.payload + fn_rq_dir);
    uint16_t pos = le16(q.payload + fn_rq_pos);
    uint8_t mask = q.payload[fn_rq_attr];
    FcbName tmpl;
    for (size_t i = 0; i < fcb_name_len; ++i) tmpl[i] = static_cast<char>(page().upper(q.payload[fn_rq_template + i]));
    undo_e5_stand_in(tmpl);
    int share = 0;
    std::string rel;
    // An unknown value (a search from before a restart) simply ends.
    if (!dirs_.lookup(dir_id, share, rel) || share != search_view(s)) return r.fail(err_no_more_files);
    auto listing = dirs_.snapshot(dir_id);
    if (!listing) listing = cache_.get(page(), s.index, s.root.get(), rel);
    if (!listing) return r.fail(err_no_more_files);
    if (!search(s, rel, *listing, dir_id, pos, mask, tmpl, r)) r.fail(err_no_more_files);
}

} // namespace corvane
