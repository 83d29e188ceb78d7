// The resident half of the real-mode platform's own state: the initialised
// head of the resident block (a served request goes from entries.S straight
// to redir_serve, redirector/entry_filter.S). The data
// area is linked at address 0 of its own segment, so the resident block is
// simply the object at DS:0 (vardel_block, placed by the linker script) and
// every near pointer the compiled code forms is an offset in the block.
#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"
#include "state/resident_block.h"
#include "transport/exchange.h"

namespace {

// The initialised head of the block as the program file holds it:
// subfn_table and cds_state. Every other byte of the block starts at zero.
struct BlockHead {
    uint8_t subfn_table[subfn_count];
    uint16_t cds_state;
} __attribute__((packed));
static_assert(offsetof(BlockHead, cds_state) == offsetof(ResidentBlock, cds_state));

constexpr BlockHead make_head()
{
    BlockHead h{};
    for (uint8_t i = 0; i < subfn_count; ++i) h.subfn_table[i] = subfn_table_init[i];
    h.cds_state = cds_state_init;
    return h;
}

// transport/exchange.S stores a reply's two references at these offsets.
static_assert(offsetof(ReplyRef, payload) == 0 && sizeof(ReplyRef::payload) == 4);
static_assert(offsetof(ReplyRef, status) == 4);

} // namespace

__attribute__((section(".data.block_head"), used)) constinit BlockHead vardel_block_head = make_head();
