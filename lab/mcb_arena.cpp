// DOS memory arena; see mcb_arena.h.
#include "lab/mcb_arena.h"

#include <algorithm>

namespace {
constexpr uint16_t mcb_name_offset = 8;
constexpr uint16_t mcb_name_len = 8;
// A walk longer than this cannot be a real chain (1 MiB / 16 paragraphs).
constexpr uint32_t mcb_walk_limit = 0x10000;
const char system_block_name[] = "SC";
} // namespace

// Also zeroes bytes 5 to 15, name included, so a name has to be set after this call.
void McbArena::write_mcb(uint16_t mcb, uint8_t t, uint16_t own, uint16_t paras)
{
    mem_.w8(FarPtr{0, mcb}, t);
    mem_.w16(FarPtr{1, mcb}, own);
    mem_.w16(FarPtr{3, mcb}, paras);
    for (uint16_t i = 5; i < 16; ++i) mem_.w8(FarPtr{i, mcb}, 0);
}

void McbArena::init(uint16_t first_mcb, uint16_t end_seg)
{
    first_ = first_mcb;
    // The MCB takes one paragraph itself: 1000h to A000h leaves a block of 8FFFh paragraphs.
    write_mcb(first_mcb, mcb_type_last, mcb_owner_free, static_cast<uint16_t>(end_seg - first_mcb - 1));
}

void McbArena::add_upper(uint16_t upper_mcb, uint16_t upper_end)
{
    // Gives back init's end_seg only while the arena is still the single block init wrote. With
    // MCBs at 1000h and C800h and an end of A000h, the system MCB lands at 9FFFh with 2800h
    // paragraphs, so the block after it is exactly upper_mcb and linking needs only a type change.
    uint16_t end_seg = next(first_);
    system_ = static_cast<uint16_t>(end_seg - 1);
    upper_ = upper_mcb;
    write_mcb(first_, mcb_type_more, mcb_owner_free, static_cast<uint16_t>(system_ - first_ - 1));
    write_mcb(system_, mcb_type_last, mcb_owner_dos, static_cast<uint16_t>(upper_mcb - system_ - 1));
    set_name(static_cast<uint16_t>(system_ + 1), system_block_name);
    write_mcb(upper_mcb, mcb_type_last, mcb_owner_free, static_cast<uint16_t>(upper_end - upper_mcb - 1));
}

// The link state is kept nowhere but in the system block's type byte, so a program that changes
// that byte in memory changes it here too.
bool McbArena::upper_linked() const { return upper_ != 0 && type(system_) == mcb_type_more; }

void McbArena::set_upper_linked(bool on)
{
    if (upper_ != 0) mem_.w8(FarPtr{0, system_}, on ? mcb_type_more : mcb_type_last);
}

bool McbArena::valid_mcb(uint16_t mcb) const
{
    uint8_t t = type(mcb);
    return t == mcb_type_more || t == mcb_type_last;
}

// blocks() is empty when a chain is broken, so free and resize then refuse every segment.
bool McbArena::in_chain(uint16_t mcb) const
{
    for (const auto& b : blocks())
        if (b.mcb == mcb) return true;
    return false;
}

bool McbArena::walk_ends(uint16_t from) const
{
    uint16_t m = from;
    // Sizes come from lab memory and next() wraps at 16 bits, so a damaged chain could loop
    // forever without this bound.
    for (uint32_t n = 0; n < mcb_walk_limit; ++n) {
        if (!valid_mcb(m)) return false;
        if (type(m) == mcb_type_last) return true;
        m = next(m);
    }
    return false;
}

bool McbArena::intact() const { return walk_ends(first_) && (upper_ == 0 || upper_linked() || walk_ends(upper_)); }

// Takes over each free block directly behind mcb, along with its type, so a 'Z' moves forward and
// ends the loop. The swallowed MCB adds a paragraph: 10h and 20h merge to 31h. The system block
// belongs to DOS, which stops a merge from running into upper memory.
void McbArena::merge_free_after(uint16_t mcb)
{
    while (type(mcb) == mcb_type_more) {
        uint16_t n = next(mcb);
        if (!valid_mcb(n) || owner(n) != mcb_owner_free) return;
        uint16_t merged = static_cast<uint16_t>(size(mcb) + 1 + size(n));
        uint8_t t = type(n);
        mem_.w8(FarPtr{0, mcb}, t);
        mem_.w16(FarPtr{3, mcb}, merged);
    }
}

// One walk merges free blocks and picks a candidate, then the candidate is split. The walk goes on
// after a first fit, so damage further along still fails the call before anything is allocated.
MemResult McbArena::allocate(uint16_t paras, uint16_t own, AllocStrategy how, ArenaPart part)
{
    MemResult res;
    uint16_t chosen = 0;
    bool found = false;
    uint16_t m = part_start(part);
    for (uint32_t n = 0; !past_part(part, m); ++n) {
        if (n >= mcb_walk_limit || !valid_mcb(m)) return MemResult{err_arena_trashed, 0, 0};
        if (owner(m) == mcb_owner_free) {
            // Merging comes before measuring; the type and size read below are those of the merged
            // block.
            merge_free_after(m);
            uint16_t sz = size(m);
            res.max = std::max(res.max, sz);
            bool fits = sz >= paras;
            // First fit keeps the first match, last fit replaces it with each later one, and best
            // fit takes only a strictly smaller block, so the lowest wins a tie.
            if (fits &&
                (!found || how == AllocStrategy::last_fit || (how == AllocStrategy::best_fit && sz < size(chosen)))) {
                chosen = m;
                found = true;
            }
        }
        if (type(m) == mcb_type_last) break;
        m = next(m);
    }
    if (!found) return MemResult{err_no_memory, 0, res.max};

    uint16_t sz = size(chosen);
    uint8_t t = type(chosen);
    if (how == AllocStrategy::last_fit && sz > paras) {
        // The block comes from the top; the rest stays free below it.
        uint16_t top = static_cast<uint16_t>(chosen + sz - paras);
        // The upper piece inherits the old type, keeping a 'Z' at the end. Taking 20h from a 100h
        // block at MCB 2000h puts the new MCB at 20E0h and leaves DFh free below.
        write_mcb(top, t, own, paras);
        mem_.w8(FarPtr{0, chosen}, mcb_type_more);
        mem_.w16(FarPtr{3, chosen}, static_cast<uint16_t>(sz - paras - 1));
        return MemResult{0, static_cast<uint16_t>(top + 1), 0};
    }
    // An exact fit skips the split; one spare paragraph becomes a free MCB of size 0.
    if (sz > paras) {
        write_mcb(static_cast<uint16_t>(chosen + 1 + paras), t, mcb_owner_free, static_cast<uint16_t>(sz - paras - 1));
        t = mcb_type_more;
    }
    write_mcb(chosen, t, own, paras);
    return MemResult{0, static_cast<uint16_t>(chosen + 1), 0};
}

uint16_t McbArena::free(uint16_t seg)
{
    uint16_t mcb = static_cast<uint16_t>(seg - 1);
    // The type byte alone could be program data that happens to match, so the MCB must also be
    // found by walking the chain.
    if (!valid_mcb(mcb) || !in_chain(mcb)) return err_bad_block;
    mem_.w16(FarPtr{1, mcb}, mcb_owner_free);
    return 0;
}

MemResult McbArena::resize(uint16_t seg, uint16_t paras)
{
    uint16_t mcb = static_cast<uint16_t>(seg - 1);
    if (!valid_mcb(mcb) || !in_chain(mcb)) return MemResult{err_bad_block, 0, 0};
    // Free blocks behind this one count towards growing it, as in DOS.
    uint16_t own = owner(mcb);
    mem_.w16(FarPtr{1, mcb}, mcb_owner_free);
    merge_free_after(mcb);
    mem_.w16(FarPtr{1, mcb}, own);
    uint16_t sz = size(mcb);
    // The merge is not undone on failure: a 10h block with 20h free behind it, asked for 40h,
    // reports 31h and keeps that size.
    if (paras > sz) return MemResult{err_no_memory, 0, sz};
    if (paras < sz) {
        uint8_t t = type(mcb);
        write_mcb(static_cast<uint16_t>(mcb + 1 + paras), t, mcb_owner_free, static_cast<uint16_t>(sz - paras - 1));
        // Only type and size are written, because write_mcb would wipe the owner's name.
        mem_.w8(FarPtr{0, mcb}, mcb_type_more);
        mem_.w16(FarPtr{3, mcb}, paras);
    }
    return MemResult{0, seg, 0};
}

void McbArena::set_owner(uint16_t seg, uint16_t own) { mem_.w16(FarPtr{1, static_cast<uint16_t>(seg - 1)}, own); }

void McbArena::set_name(uint16_t seg, const std::string& name)
{
    uint16_t mcb = static_cast<uint16_t>(seg - 1);
    // Writes all eight bytes: short names are padded with zeros, longer ones cut, and a full one
    // has no terminator.
    for (uint16_t i = 0; i < mcb_name_len; ++i)
        mem_.w8(FarPtr{static_cast<uint16_t>(mcb_name_offset + i), mcb},
                i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

std::vector<McbInfo> McbArena::blocks() const
{
    std::vector<McbInfo> out;
    // Once this check passes, each run is known to reach a 'Z', so the loop below needs no limit.
    if (!intact()) return out;
    std::vector<uint16_t> runs{first_};
    if (upper_ != 0 && !upper_linked()) runs.push_back(upper_);
    for (uint16_t m : runs) {
        for (;; m = next(m)) {
            McbInfo b{m, static_cast<uint16_t>(m + 1), size(m), owner(m), type(m) == mcb_type_last, {}};
            for (uint16_t i = 0; i < mcb_name_len; ++i) {
                char c = static_cast<char>(mem_.r8(FarPtr{static_cast<uint16_t>(mcb_name_offset + i), m}));
                if (!c) break;
                b.name += c;
            }
            out.push_back(b);
            if (b.last) break;
        }
    }
    return out;
}

std::vector<McbInfo> McbArena::owned_by(uint16_t own) const
{
    std::vector<McbInfo> out;
    for (const auto& b : blocks())
        if (b.owner == own) out.push_back(b);
    return out;
}

uint16_t McbArena::largest_free(ArenaPart part) const
{
    // Adjacent free blocks count as one, as the next allocation would merge them.
    uint16_t best = 0, run = 0;
    bool in_run = false;
    if (!intact()) return 0;
    for (uint16_t m = part_start(part); !past_part(part, m); m = next(m)) {
        if (owner(m) == mcb_owner_free) {
            // The extra 1 is the MCB a merge would absorb; nothing is written here, the sum only
            // predicts it.
            run = in_run ? static_cast<uint16_t>(run + 1 + size(m)) : size(m);
            in_run = true;
            best = std::max(best, run);
        } else {
            in_run = false;
        }
        if (type(m) == mcb_type_last) break;
    }
    return best;
}
