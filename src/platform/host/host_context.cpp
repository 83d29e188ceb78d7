// The native program's current context; see host_context.h. Also the data
// area accessors of platform.h, which read it.
#include "platform/host/host_context.h"

#include <cstring>

#include "platform/platform.h"
#include "state/resident_block.h"

namespace {
HostContext current;
}

HostContext& host_ctx() { return current; }

Machine& host_machine()
{
    if (!current.machine) throw LabFault("the DOS program's platform call ran outside a lab program");
    return *current.machine;
}

HostScope::HostScope(const HostContext& c) : saved_(current)
{
    if (static_cast<uint32_t>(c.data_seg) * 16 + resident_block_size > Memory::size)
        throw LabFault("data segment beyond the end of lab memory");
    current = c;
}

HostScope::~HostScope() { current = saved_; }

ResidentBlock& rb()
{
    // The block is packed (alignment 1), so any paragraph address holds it.
    return *reinterpret_cast<ResidentBlock*>(host_machine().mem.ptr(FarPtr{0, current.data_seg}));
}

uint16_t plat_data_segment() { return current.data_seg; }

void plat_relocate(uint16_t seg)
{
    Memory& mem = host_machine().mem;
    if (static_cast<uint32_t>(seg) * 16 + resident_block_size > Memory::size)
        throw LabFault("relocation beyond the end of lab memory");
    std::memmove(mem.ptr(FarPtr{0, seg}), mem.ptr(FarPtr{0, current.data_seg}), resident_block_size);
    // Data segment, then stack segment; SP stays.
    current.data_seg = seg;
    current.stack_seg = seg;
}
