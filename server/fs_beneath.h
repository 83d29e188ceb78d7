// Opening host paths strictly beneath a share root. Every host access of the
// server goes through here or through an *at call on a directory opened here
// with a single plain name, so no path from a client can leave its share:
// openat2 with RESOLVE_BENEATH refuses "..", absolute symlinks and symlinks
// that lead out; where the kernel lacks openat2 the same guarantee comes from
// a component walk that refuses every symlink (O_NOFOLLOW).
#pragma once
#include <string>
#include <sys/stat.h>

namespace corvane {

// rel: host names joined by '/', "" for the root itself. Returns an fd or -1
// with errno set (EXDEV or ELOOP for an escape).
int open_beneath(int root_fd, const std::string& rel, int flags, mode_t mode = 0);

// Chooses the component walk even where openat2 exists (tests of the
// fallback); in walk mode every symlink is refused.
void use_component_walk(bool on);

// "a/b" + "c" -> "a/b/c"; "" + "c" -> "c".
std::string rel_join(const std::string& dir, const std::string& name);

// "/proc/self/fd/N": names an O_PATH descriptor for calls that take a path
// (chmod, xattrs) without resolving anything again.
std::string fd_path(int fd);

// Closes on scope exit.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release();

private:
    int fd_;
};

} // namespace corvane
