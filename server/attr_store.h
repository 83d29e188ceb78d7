// Where the hidden, system and archive bits of host files are kept, so they
// survive restarts: an extended attribute "user.dosattrib" (one byte) on the
// file itself, or, on filesystems without user xattrs, a sidecar file in the
// same directory holding one record per name. The sidecar is never listed.
#pragma once
#include <map>
#include <optional>
#include <stdint.h>
#include <string>
#include <string_view>

namespace corvane {

enum class AttrStoreMode { automatic, xattr_only, sidecar_only };

constexpr const char* attr_xattr_name = "user.dosattrib";
constexpr const char* attr_sidecar_name = ".dosattrib";
constexpr const char* attr_sidecar_tmp = ".dosattrib.tmp";

// True for the sidecar and its temporary: host names never shown to clients.
bool is_attr_sidecar(std::string_view host_name);

using SidecarMap = std::map<std::string, uint8_t>;

// A set-attributes that changes both the permissions and the stored bits
// goes in an order a crash cannot split: first the new bits are stored with
// this mark and the wanted read-only bit, then the permissions change, then
// the bits are stored again without the mark. An entry still carrying the
// mark (a crash in between) is finished the next time it is read: the
// attributes a client sees are all old or all new.
constexpr uint8_t attr_pending_mark = 0x80;
constexpr uint8_t attr_pending_read_only = 0x01;

class AttrStore {
public:
    explicit AttrStore(AttrStoreMode mode) : mode_(mode) {}

    // The records of the sidecar in a directory (empty when there is none).
    SidecarMap read_sidecar(int dir_fd) const;
    // Stored bits of an entry; entry_fd is an O_PATH descriptor of it.
    std::optional<uint8_t> load(int entry_fd, const SidecarMap& side, const std::string& name) const;
    // Stores the bits; false when neither place can hold them.
    bool save(int dir_fd, int entry_fd, const std::string& name, uint8_t bits) const;
    // Sidecar upkeep after a delete or a rename (xattrs travel by themselves).
    void forget(int dir_fd, const std::string& name) const;
    void move(int old_dir_fd, const std::string& old_name, int new_dir_fd, const std::string& new_name) const;
    // Finishes a set-attributes that a crash interrupted (see above): the
    // permissions as the marked bits want them, then the bits unmarked.
    // Returns the bits now stored.
    uint8_t finish_pending(int dir_fd, int entry_fd, const std::string& name, uint8_t marked) const;

private:
    bool write_sidecar(int dir_fd, const SidecarMap& side) const;
    AttrStoreMode mode_;
};

} // namespace corvane
