// The DOS memory arena: a chain of memory control blocks (MCBs) in lab
// memory, laid out as DOS keeps them so that a program walking the chain
// finds what it would on a real machine. Each MCB is one paragraph: type
// byte 'M' (more follow) or 'Z' (last), owner word (PSP segment, 0 = free,
// 8 = DOS), size word in paragraphs (not counting the MCB itself), and at
// offset 8 the owner's name for program blocks.
//
// Allocation follows DOS: first fit and best fit take the start of the
// chosen free block; last fit takes the top of the highest free block that
// is large enough. Like DOS, freeing only marks the block; adjacent free
// blocks are merged when an allocation or resize walks over them.
//
// Upper memory, when the machine has it: the conventional chain then ends
// with a block of DOS's own at the top of conventional memory (the video
// area and ROMs lie inside it), and a second run of blocks (the UMBs)
// starts above it. As in DOS, linking the UMBs turns that system block's
// 'Z' into 'M', so that the chain from the first MCB goes on into upper
// memory; unlinked, the chain ends at the system block.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lab/memory.h"
#include "wire/dos_errors.h"

enum class AllocStrategy : uint8_t { first_fit = 0, best_fit = 1, last_fit = 2 };

// Which blocks a walk covers: the chain from the first MCB as DOS links it,
// conventional memory only (the chain up to the upper-memory system block),
// or the upper memory blocks only.
enum class ArenaPart : uint8_t { chain, low, high };

constexpr uint16_t mcb_owner_free = 0;
constexpr uint16_t mcb_owner_dos = 8;
constexpr uint8_t mcb_type_more = 'M';
constexpr uint8_t mcb_type_last = 'Z';

struct McbInfo {
    uint16_t mcb;   // segment of the MCB
    uint16_t seg;   // segment of the block (mcb + 1)
    uint16_t paras; // size of the block
    uint16_t owner; // PSP segment of the owner, 0 when free
    bool last;
    std::string name; // up to 8 characters at MCB offset 8
};

struct MemResult {
    uint16_t error = 0; // 0, or a DOS error code
    uint16_t seg = 0;   // allocated block
    uint16_t max = 0;   // on error 8: the largest size that would succeed
};

class McbArena {
public:
    explicit McbArena(Memory& mem) : mem_(mem) {}

    // One free block from first_mcb up to end_seg (exclusive).
    void init(uint16_t first_mcb, uint16_t end_seg);
    uint16_t first_mcb() const { return first_; }

    // Adds upper memory from upper_mcb up to upper_end (exclusive), right
    // after init(first_mcb, end_seg): conventional memory then ends with the
    // system block whose MCB lies at end_seg - 1. The UMBs start unlinked.
    void add_upper(uint16_t upper_mcb, uint16_t upper_end);
    bool has_upper() const { return upper_ != 0; }
    bool upper_linked() const;
    void set_upper_linked(bool on);

    MemResult allocate(uint16_t paras, uint16_t owner, AllocStrategy how, ArenaPart part = ArenaPart::chain);
    uint16_t free(uint16_t seg);                    // 0 or a DOS error code
    MemResult resize(uint16_t seg, uint16_t paras); // seg unchanged on success
    void set_owner(uint16_t seg, uint16_t owner);
    void set_name(uint16_t seg, const std::string& name);

    // Every block, lowest first: the chain from the first MCB and, when the
    // UMBs are not linked into it, the upper memory blocks too. Empty if a
    // chain is broken.
    std::vector<McbInfo> blocks() const;
    std::vector<McbInfo> owned_by(uint16_t owner) const;
    // The largest block an allocation over part could get.
    uint16_t largest_free(ArenaPart part = ArenaPart::chain) const;
    // True when the chain walks cleanly from the first MCB to a 'Z' block
    // (and so does upper memory's own run when it is not linked).
    bool intact() const;

private:
    bool valid_mcb(uint16_t mcb) const;
    bool walk_ends(uint16_t from) const;
    // Where a walk over part starts, and whether mcb already lies past it.
    uint16_t part_start(ArenaPart part) const { return part == ArenaPart::high ? upper_ : first_; }
    bool past_part(ArenaPart part, uint16_t mcb) const
    {
        return part == ArenaPart::low && upper_ != 0 && mcb >= system_;
    }
    bool in_chain(uint16_t mcb) const;
    void merge_free_after(uint16_t mcb);
    void write_mcb(uint16_t mcb, uint8_t type, uint16_t owner, uint16_t paras);
    uint8_t type(uint16_t mcb) const { return mem_.r8(FarPtr{0, mcb}); }
    uint16_t owner(uint16_t mcb) const { return mem_.r16(FarPtr{1, mcb}); }
    uint16_t size(uint16_t mcb) const { return mem_.r16(FarPtr{3, mcb}); }
    uint16_t next(uint16_t mcb) const { return static_cast<uint16_t>(mcb + 1 + size(mcb)); }

    Memory& mem_;
    uint16_t first_ = 0;
    uint16_t system_ = 0; // MCB of the system block below upper memory
    uint16_t upper_ = 0;  // first MCB of upper memory; 0 = none
};
