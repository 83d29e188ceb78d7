// Where DOS finds a text the native program prints. A text already in lab
// memory (the data area, the block) is addressed where it is. A text in the
// host's memory (the program's fixed texts, a buffer on the native stack) is
// copied, up to and including its "$", into the transient area of the
// program's code segment and addressed there; the copy is valid until the
// next call, which is all dos_print needs.
#include "lab/machine.h"
#include "platform/host/host_context.h"
#include "platform/platform.h"

FarPtr plat_text_far(const char* text)
{
    Machine& m = host_machine();
    const HostContext& c = host_ctx();
    auto* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* base = m.mem.data();
    if (p >= base && p < base + Memory::size) {
        uint32_t lin = static_cast<uint32_t>(p - base);
        uint32_t data = static_cast<uint32_t>(c.data_seg) * 16;
        if (lin >= data && lin - data < 0x10000) return FarPtr{static_cast<uint16_t>(lin - data), c.data_seg};
        return FarPtr{static_cast<uint16_t>(lin & 0xF), static_cast<uint16_t>(lin >> 4)};
    }
    for (uint16_t i = 0; i < c.text_size; ++i) {
        m.mem.w8(FarPtr{static_cast<uint16_t>(c.text_off + i), c.code_seg}, p[i]);
        if (p[i] == '$') return FarPtr{c.text_off, c.code_seg};
    }
    throw LabFault("text to print has no '$' within the transient text area");
}
