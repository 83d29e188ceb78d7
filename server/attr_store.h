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

private:
    bool write_sidecar(int dir_fd, const SidecarMap& side) const;
    AttrStoreMode mode_;
};

} // namespace corvane
