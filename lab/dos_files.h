// The DOS side of the redirector interface: the file services of the lab
// DOS for drives whose CDS carries the network flag. Each call does what
// DOS does before it hands a request to INT 2Fh AH=11h -- canonicalise the
// path against the CDS into sda_fn1/sda_fn2, point sda_cur_cds at the
// drive's CDS, fill the SFT, the DTA and the stack word, load ES:DI -- then
// issues the interrupt and reads the result back as DOS would (CF and AX,
// the SFT, the search block and found entry, the CDS after a change of
// directory). MS-DOS 5 is the model; the FreeDOS flavour of the kernel's
// configuration changes the few steps where that kernel behaves otherwise:
// find first/next write through an SDA scratch block, seek-from-end is
// asked of the redirector only for files opened with a deny-read or
// deny-none sharing mode, and AX=7303h takes the whole of the redirector's
// AX as sectors per cluster. Every kernel sends create (AH=3Ch) and create
// new (AH=5Bh) as subfunction 17h with the creation word: attributes with
// archive, 01h in the high byte for "create new only". The extended open
// (AX=6C00h) differs most: MS-DOS 5 and 6 push the attributes; FreeDOS the
// creation word, "create new only" where a missing file is made and an
// existing one not replaced; MS-DOS 7 and 8 a word chosen by what happens to
// an existing file, keep the attributes in the SDA, and report the CX of the
// caller's saved registers, not the redirector's; OpenDOS never asks 2Eh but
// builds the call from create new, open and a write of no bytes. MS-DOS 7
// and 8 also hand the redirector a rename to another drive.
//
// A handle here is the index of the file's SFT entry. Every call returns 0
// or a DOS error code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lab/dos_kernel.h"
#include "wire/dos_errors.h"

// A directory entry as find first/next leave it in the caller's DTA.
struct FoundFile {
    std::string name; // "NAME.EXT"
    uint8_t attr = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
};

// INT 21h AH=36h's answer, and the media byte of the redirector's reply.
struct DiskFree {
    uint16_t sectors_per_cluster = 0;
    uint16_t free_clusters = 0;
    uint16_t bytes_per_sector = 0;
    uint16_t total_clusters = 0;
    uint8_t media = 0;
};

// What get attributes reports (INT 21h AX=4300h gives only the attribute).
struct FileAttr {
    uint8_t attr = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
};

// Seek origins (INT 21h AH=42h, AL).
enum class SeekFrom : uint8_t { start = 0, current = 1, end = 2 };

class DosFiles {
public:
    explicit DosFiles(DosKernel& k);

    DosKernel& kernel() { return k_; }

    // Path canonicalisation as DOS does it: drive (or the current drive),
    // the CDS's current directory for a relative path, '/' as '\', upper
    // case, '.' and '..' resolved, components cut to 8.3, '*' expanded to
    // '?'. Returns the fully qualified name, or sets err (3 path not found,
    // 15 invalid drive) and returns "". With keep_doubled, a doubled
    // separator between two names stays doubled, as OpenDOS hands such a
    // name to the redirector ("F:\\DT\\\\R.TXT").
    std::string canonical(const std::string& path, uint16_t& err, bool keep_doubled = false) const;

    // INT 21h AH=60h (TRUENAME). MS-DOS and FreeDOS qualify the name
    // themselves (canonical). OpenDOS first asks the redirector (INT 2Fh
    // AX=1123h, the name as given at DS:SI, the buffer sda_fn1 at ES:DI) and
    // takes its answer as it stands; unanswered, a name on a network drive
    // fails with 15 (invalid drive), any other is qualified as above.
    std::string truename(const std::string& path, uint16_t& err);

    // ---- Handles -----------------------------------------------------------
    uint16_t open(const std::string& path, uint8_t mode, uint16_t& handle);        // AH=3Dh
    uint16_t create(const std::string& path, uint16_t attr, uint16_t& handle);     // AH=3Ch
    uint16_t create_new(const std::string& path, uint16_t attr, uint16_t& handle); // AH=5Bh
    uint16_t ext_open(const std::string& path, uint16_t mode, uint16_t attr, uint16_t action, uint16_t& handle,
                      uint16_t& action_taken);                                      // AX=6C00h
    uint16_t read(uint16_t handle, FarPtr buf, uint16_t count, uint16_t& got);      // AH=3Fh
    uint16_t write(uint16_t handle, FarPtr buf, uint16_t count, uint16_t& written); // AH=40h
    uint16_t seek(uint16_t handle, SeekFrom from, int32_t offset, uint32_t& pos);   // AH=42h
    uint16_t close(uint16_t handle);                                                // AH=3Eh
    // AH=45h: one more handle on the same SFT. Handles here are SFT indices,
    // so the new handle is the same number; what DOS keeps is the count.
    uint16_t dup(uint16_t handle);
    // AX=5700h / 5701h. DOS answers both from the SFT: setting stores the
    // time and date there and marks them set (sft_dev_date_set); the
    // redirector sees them at close.
    uint16_t get_time(uint16_t handle, uint16_t& time, uint16_t& date);
    uint16_t set_time(uint16_t handle, uint16_t time, uint16_t date);
    uint16_t commit(uint16_t handle);                               // AH=68h
    uint16_t lock(uint16_t handle, uint32_t start, uint32_t len);   // AX=5C00h
    uint16_t unlock(uint16_t handle, uint32_t start, uint32_t len); // AX=5C01h

    // The same through a transfer buffer in lab memory owned by the shell.
    uint16_t read(uint16_t handle, uint16_t count, std::vector<uint8_t>& data);
    uint16_t write(uint16_t handle, const std::vector<uint8_t>& data, uint16_t& written);

    // ---- Names ----------------------------------------------------------------
    uint16_t find_first(const std::string& pattern, uint8_t attr, FoundFile& f); // AH=4Eh
    uint16_t find_next(FoundFile& f);                                            // AH=4Fh
    uint16_t mkdir(const std::string& path);                                     // AH=39h
    uint16_t rmdir(const std::string& path);                                     // AH=3Ah
    uint16_t chdir(const std::string& path);                                     // AH=3Bh
    uint16_t rename(const std::string& from, const std::string& to);             // AH=56h
    uint16_t remove(const std::string& path);                                    // AH=41h
    uint16_t get_attr(const std::string& path, FileAttr& a);                     // AX=4300h
    uint16_t set_attr(const std::string& path, uint8_t attr);                    // AX=4301h
    uint16_t disk_free(uint8_t drive, DiskFree& d);                              // AH=36h, 0 = default
    // AX=7303h (FreeDOS and MS-DOS 7+): sectors per cluster as the kernel
    // takes it from the redirector's AX (FreeDOS: the whole of AX), and the
    // free and total bytes it reports.
    struct ExtFree {
        uint32_t sectors_per_cluster = 0;
        uint64_t free_bytes = 0;
        uint64_t total_bytes = 0;
    };
    uint16_t disk_free_ext(uint8_t drive, ExtFree& e);

    // The drive's current directory as its CDS holds it.
    std::string current_dir(uint8_t drive) const;
    // Registers of the last INT 2Fh request as the redirector returned them.
    const CpuRegs& last_reply() const { return last_; }
    // INT 21h AH=59h: the error code DOS kept from the last request the
    // redirector refused.
    uint16_t extended_error() const;
    // Number of INT 2Fh AH=11h calls made.
    uint32_t requests() const { return requests_; }

private:
    struct Named {
        uint16_t err = 0;
        uint8_t drive = 0;
    };
    Named prepare_name(const std::string& path, uint16_t sda_field);
    // OpenDOS: the qualify-name call the kernel makes for the name as given,
    // with the INT 21h function in progress in the SDA. True when answered
    // (CF clear); the answer is then in sda_fn1.
    bool ask_qualify(const std::string& path, uint8_t dos_function);
    bool network_drive(uint8_t drive) const;
    uint16_t call(uint8_t sub, CpuRegs& r, bool with_stack_word = false, uint16_t stack_word = 0);
    CpuRegs dos_regs() const;
    uint16_t name_request(uint8_t sub, const std::string& path);
    uint16_t opendos_ext_open(const std::string& path, uint16_t mode, uint16_t attr, uint8_t if_exists,
                              uint8_t if_missing, uint16_t& handle, uint16_t& action_taken);
    uint16_t open_common(uint8_t sub, const std::string& path, uint16_t sft_mode, uint16_t stack_word, uint16_t& handle,
                         uint16_t* action_taken);
    FarPtr sft_of(uint16_t handle, uint16_t& err) const;
    // A call that names the handle's SFT entry in ES:DI and nothing else.
    uint16_t sft_call(uint8_t sub, uint16_t handle);
    // READ or WRITE of count bytes at buf through the DTA, as DOS passes them.
    uint16_t transfer(uint8_t sub, uint16_t handle, FarPtr buf, uint16_t count, uint16_t& done);
    uint16_t lock_common(uint8_t op, uint16_t handle, uint32_t start, uint32_t len);
    uint16_t find_common(uint8_t sub, FarPtr es_di, FoundFile& f);
    void deliver_found(FarPtr user_dta, FoundFile& f);
    FarPtr transfer_buffer();
    uint8_t current_drive() const;

    DosKernel& k_;
    Memory& mem_;
    CpuRegs last_{};
    uint32_t requests_ = 0;
    uint16_t transfer_seg_ = 0;
};
