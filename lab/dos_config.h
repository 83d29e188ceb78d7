// What kind of DOS the lab PC runs: the version it reports, how many drives
// LASTDRIVE gives, which drives are local disks, and where its memory lies.
// Tests change these to model MS-DOS 4, a DOS without a CDS array, and so on.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lab/kernel_upcase.h"

// msdos: MS-DOS 5 and 6. msdos7: the MS-DOS 7 and 8 kernels, whose extended
// open pushes the open mode and keeps the attributes in the SDA. freedos:
// the FreeDOS kernel (OEM FDh). opendos: OpenDOS 7.01 (version 6.0, OEM
// 00h, its own version call), whose TRUENAME and name calls first ask the
// redirector to qualify the name; otherwise the MS-DOS model.
enum class DosFlavour : uint8_t { msdos, freedos, msdos7, opendos };

struct DosConfig {
    DosFlavour flavour = DosFlavour::msdos;
    // INT 21h AX=3306h: the true version in BL.BH; when unsupported the call
    // answers AL=FFh (as DOS before 5 does). AH=30h reports the same numbers.
    uint8_t version_major = 5;
    uint8_t version_minor = 0;
    bool true_version_supported = true;

    // Number of CDS entries (LASTDRIVE=Z gives 26).
    uint8_t lastdrive = 26;
    // The list of lists holds FFFF:FFFF instead of a CDS pointer.
    bool no_cds_array = false;
    // Drives that are local disks (bit n = drive n): their CDS carries the
    // physical flag. A: and C: by default.
    uint32_t local_drives = (1u << 0) | (1u << 2);
    uint8_t current_drive = 2; // C:

    // Conventional memory: the MCB chain starts here and ends at mem_top.
    uint16_t first_mcb = 0x0300;
    uint16_t mem_top = 0xA000;
    // Upper memory (a UMB provider and DOS=UMB): blocks from umb_first_mcb up
    // to umb_end; 0 = none. Conventional memory then ends one paragraph
    // below mem_top, where the MCB of DOS's system block lies.
    uint16_t umb_first_mcb = 0;
    uint16_t umb_end = 0;

    uint16_t sft_entries = 40;

    // The kernel's national tables: its active code page (INT 21h AX=6601h)
    // and the file-name upper-case table it applies to every name before a
    // redirector sees it. Null: the flavour's own table for page 437
    // (FreeDOS and OpenDOS strip accents, MS-DOS's built-in one gives
    // e acute its capital and '_' where the page has no capital).
    const lab::KernelUpcase* national = nullptr;
    // INT 21h AX=6601h is answered (DOS 3.3 and later).
    bool code_page_call = true;

    std::vector<std::string> environment{"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS"};
};

// A DOS of this flavour, with the version its kernel reports: FreeDOS 1.x
// and the MS-DOS 7 and 8 kernels answer the true-version call with 7.10,
// OpenDOS 7.01 with 6.0 (it tells itself apart by AX=4452h); for MS-DOS 5
// and 6 the version set stays.
inline void set_flavour(DosConfig& c, DosFlavour f)
{
    c.flavour = f;
    if (f == DosFlavour::freedos || f == DosFlavour::msdos7) {
        c.version_major = 7;
        c.version_minor = 10;
    } else if (f == DosFlavour::opendos) {
        c.version_major = 6;
        c.version_minor = 0;
    }
}

// The national table a DOS of this configuration uses.
inline const lab::KernelUpcase& national_table(const DosConfig& c)
{
    if (c.national) return *c.national;
    return c.flavour == DosFlavour::msdos || c.flavour == DosFlavour::msdos7 ? lab::upcase_msdos8_437
                                                                             : lab::upcase_freedos_437;
}
