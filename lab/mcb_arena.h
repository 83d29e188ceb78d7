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
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lab/memory.h"

enum class AllocStrategy : uint8_t { first_fit = 0, best_fit = 1, last_fit = 2 };

// DOS error codes of the memory services.
constexpr uint16_t dos_err_arena_trashed = 7;
constexpr uint16_t dos_err_no_memory = 8;
constexpr uint16_t dos_err_bad_block = 9;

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

    MemResult allocate(uint16_t paras, uint16_t owner, AllocStrategy how);
    uint16_t free(uint16_t seg);                        // 0 or a DOS error code
    MemResult resize(uint16_t seg, uint16_t paras);     // seg unchanged on success
    void set_owner(uint16_t seg, uint16_t owner);
    void set_name(uint16_t seg, const std::string& name);

    // The chain as it stands; empty if it is broken.
    std::vector<McbInfo> blocks() const;
    std::vector<McbInfo> owned_by(uint16_t owner) const;
    uint16_t largest_free() const;
    // True when the chain walks cleanly from the first MCB to a 'Z' block.
    bool intact() const;

private:
    bool valid_mcb(uint16_t mcb) const;
    bool in_chain(uint16_t mcb) const;
    void merge_free_after(uint16_t mcb);
    void write_mcb(uint16_t mcb, uint8_t type, uint16_t owner, uint16_t paras);
    uint8_t type(uint16_t mcb) const { return mem_.r8(FarPtr{0, mcb}); }
    uint16_t owner(uint16_t mcb) const { return mem_.r16(FarPtr{1, mcb}); }
    uint16_t size(uint16_t mcb) const { return mem_.r16(FarPtr{3, mcb}); }
    uint16_t next(uint16_t mcb) const { return static_cast<uint16_t>(mcb + 1 + size(mcb)); }

    Memory& mem_;
    uint16_t first_ = 0;
};
