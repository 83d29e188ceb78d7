// A lab PC with the redirector resident, set up the way a successful
// installation leaves it but without running the installer: the code image
// with both entry points bound to a resident block, the block's fields
// filled (drive map, multiplex id, SDA pointer, frame header, packet driver
// entry and handle), INT 2Fh hooked with a recording handler behind it, and
// the mapped drives marked in the CDS. Tests issue INT 2Fh with any
// registers from a caller stack of their own and look at DOS's structures,
// the frames the scripted responder saw, and what reached the previous
// handler.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lab/lab_pc.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"
#include "tests/builds.h"

// A call that reached the previous INT 2Fh handler: the registers it found
// and the four words on top of its stack (IP, CS, FLAGS, the word above).
struct Chained {
    CpuRegs regs;
    uint16_t top[4];
};

// Which build of the DOS program serves (tests/builds.h): the native one
// (the lab routes the entry images to the C++ code directly) or the real
// VARDEL.COM, whose resident part runs on the lab's CPU; every case runs on
// both.

struct RedirLabOptions {
    DosFlavour flavour = DosFlavour::msdos;
    bool checksums = false;
};

class CpuRunner;

class RedirLab {
public:
    explicit RedirLab(Build build, const RedirLabOptions& o = {});
    Build build() const { return build_; }

    LabPc pc;
    Machine& m;
    DosKernel& dos;
    ScriptedResponder& server;

    static constexpr uint8_t mux = 0xC5;
    static constexpr uint8_t local_f = 5;  // F:
    static constexpr uint8_t server_c = 2; // the server's C:
    uint16_t psp = 0;                      // the program block (code image)
    uint16_t block = 0;                    // the resident block
    uint16_t caller_ss = 0;                // a stack for the test's calls
    static constexpr uint16_t caller_sp = 0x0F00;
    FarPtr prev{}; // the recording handler behind the entry
    std::vector<Chained> chained;

    ResidentBlock& b() { return *reinterpret_cast<ResidentBlock*>(m.mem.ptr(FarPtr{0, block})); }
    FarPtr block_at(uint16_t off) const { return FarPtr{off, block}; }
    FarPtr sda() const { return dos.sda(); }
    FarPtr sda_at(uint16_t off) const { return far_add(dos.sda(), off); }

    // Maps local drive to server drive (drive map and CDS), or unmaps it.
    void map(uint8_t local, uint8_t server_drive);
    void unmap(uint8_t local);

    // Registers of a caller: its stack, DS = ES = the DOS segment, IF set.
    CpuRegs caller() const;
    // INT 2Fh with r (the stack word pushed first when given); returns the
    // registers as the caller sees them after the interrupt return.
    CpuRegs int2f(CpuRegs r);
    CpuRegs int2f(CpuRegs r, uint16_t stack_word);
    // A redirector request: AX = 11xxh, ES:DI as given.
    CpuRegs request(uint8_t sub, FarPtr es_di = {}, CpuRegs r = {});

    // The dispatcher called directly on the private stack, as the entry
    // would after accepting the request for F: (for requests the entry can
    // never accept, such as a name without a drive letter). On the real
    // VARDEL.COM it also checks that the registers compiled code keeps come
    // back whole (their upper halves too), ES = DS and DF clear, and throws
    // when they do not.
    CpuRegs dispatch(uint8_t sub, CpuRegs r = {});

    // DOS structures the tests fill.
    void set_name(uint16_t sda_field, const std::string& s); // NUL-terminated
    FarPtr sft() const { return dos.sft_entry(0); }
    // An SFT of an open file of drive F: with the server's id, mode and size.
    FarPtr open_sft(uint16_t file_id, uint8_t mode, uint32_t size = 0, uint32_t pos = 0);
    FarPtr cds(uint8_t drive) const { return dos.cds(drive); }
    // A DOS buffer for read/write data and search blocks (64 KiB).
    FarPtr buffer() const { return FarPtr{0, buffer_seg}; }
    std::vector<uint8_t> bytes(FarPtr p, size_t n);
    void fill(FarPtr p, size_t n, uint8_t v);

    // Frames the responder saw.
    size_t sent() const { return server.queries().size(); }

private:
    void place_native();
    void place_com();
    void place_com_consts();
    void dispatch_com();

    Build build_;
    uint16_t buffer_seg = 0;
    uint16_t entry_off = 0;
    uint16_t upcall_off = 0;
    std::shared_ptr<CpuRunner> cpu_;
};

// Payloads from pieces (le16v and le32v in lab/reply_builder.h).
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts);
std::vector<uint8_t> text(const std::string& s);
