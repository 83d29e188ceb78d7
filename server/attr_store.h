// Where the hidden, system and archive bits of host files are kept, so they
// survive restarts: an extended attribute "user.dosattrib" (one byte) on the
// file itself, or, on filesystems without user xattrs, a sidecar file in the
// same directory holding one record per name. The sidecar is never listed.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <stdint.h>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class AttrStoreMode { automatic, xattr_only, sidecar_only };

constexpr const char* attr_xattr_name = "user.dosattrib";
constexpr const char* attr_sidecar_name = ".dosattrib";
constexpr const char* attr_sidecar_tmp = ".dosattrib.tmp";

// True for the sidecar and its temporary: host names never shown to clients.
bool is_attr_sidecar(std::string_view host_name);

using SidecarMap = std::map<std::string, uint8_t>;

// A change of the read-only permission, or of the stored bits of a file that
// is read-only, goes in an order a crash cannot split. Linux lets nobody but
// root write an extended attribute of a file without write permission, so
// such a change is journaled in the directory's sidecar first: a record of
// the new bits with this mark and the wanted read-only bit. Then the file is
// made writable if it must be, the bits are stored, the permissions set as
// wanted, and the record dropped (or, where the sidecar is the store, written
// again without the mark). A marked record outranks the extended attribute:
// while it exists it is what the entry's attributes are, and the next read
// of the entry finishes the change. The attributes a client sees are all old
// or all new, under any account that owns the share.
constexpr uint8_t attr_pending_mark = 0x80;
constexpr uint8_t attr_pending_read_only = 0x01;

// Test hook: called with a short name before each step that changes the host
// (each sidecar write, permission change, attribute write, rename), so that
// a test can stop the server there as a kill would.
using HostStepHook = std::function<void(const char* step)>;

class AttrStore {
public:
    explicit AttrStore(AttrStoreMode mode, HostStepHook step = {}) : mode_(mode), step_(std::move(step)) {}

    // The records of the sidecar in a directory (empty when there is none).
    SidecarMap read_sidecar(int dir_fd) const;
    // Stored bits of an entry; entry_fd is an O_PATH descriptor of it. Bits
    // carrying attr_pending_mark belong to a change a crash interrupted.
    std::optional<uint8_t> load(int entry_fd, const SidecarMap& side, const std::string& name) const;
    // Stores the bits of an entry and, for a regular file, makes it read-only
    // or writable as `read_only` says (nullopt: as it is). False when the
    // change cannot be made; then nothing has changed.
    bool set(int dir_fd, int entry_fd, const std::string& name, uint8_t bits, std::optional<bool> read_only) const;
    // Sidecar upkeep after a delete (xattrs go with the file).
    void forget(int dir_fd, const std::string& name) const;
    void forget(int dir_fd, const std::vector<std::string>& names) const;
    // Renames an entry, never replacing one, with its sidecar record: the
    // record under the new name is written before the rename and the old one
    // dropped after it, so a crash at any point keeps the bits (at worst a
    // record for a name that no longer exists is left). False, with errno,
    // when the entry cannot be renamed; then nothing has changed.
    bool rename(int old_dir_fd, const std::string& old_name, int new_dir_fd, const std::string& new_name) const;
    // Finishes a change that a crash interrupted (see above): the
    // permissions as the marked bits want them, the bits unmarked. Returns
    // the bits now stored (still marked when it could not be finished).
    uint8_t finish_pending(int dir_fd, int entry_fd, const std::string& name, uint8_t marked) const;

private:
    // Stores the bits where they live, not touching the permissions; false
    // when neither place can hold them (errno says why).
    bool save(int dir_fd, int entry_fd, const std::string& name, uint8_t bits) const;
    bool write_sidecar(int dir_fd, const SidecarMap& side) const;
    // The steps after the journal record: true when all of them were made.
    bool complete(int dir_fd, int entry_fd, const std::string& name, uint8_t marked) const;
    void step(const char* what) const
    {
        if (step_) step_(what);
    }
    AttrStoreMode mode_;
    HostStepHook step_;
};

} // namespace corvane
