// Beneath-the-root opening: openat2 first, the O_NOFOLLOW walk as fallback.
#include "server/fs_beneath.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvane {

namespace {

// Opens paths relative to a root descriptor so that the result can't lie outside it. open_beneath
// lets the kernel enforce this through openat2 and falls back to a walk by component when that
// call doesn't exist. The two flags are shared by the whole process: one remembers a missing
// openat2, the other forces the walk. The walk is stricter, as it refuses symlinks that openat2
// would follow within the root.
bool openat2_missing = false;
bool walk_forced = false;

int try_openat2(int root_fd, const char* path, int flags, mode_t mode)
{
    open_how how{};
    how.flags = static_cast<uint64_t>(flags) | O_CLOEXEC;
    // openat2 rejects a nonzero mode when nothing is to be created, unlike openat, which ignores
    // it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long r = syscall(SYS_openat2, root_fd, path, &how, sizeof how);
    return static_cast<int>(r);
}

// One component at a time; symlinks are refused outright, so nothing can
// lead out. Components are host names from our listings, never "..".
int walk_nofollow(int root_fd, const std::string& rel, int flags, mode_t mode)
{
    if (rel.empty()) return openat(root_fd, ".", flags | O_CLOEXEC, mode);
    int dir = root_fd;
    size_t pos = 0;
    for (;;) {
        size_t slash = rel.find('/', pos);
        std::string comp = rel.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        // A doubled or trailing slash yields an empty component and ends here too. EXDEV is also
        // what openat2 reports for a path that leaves the root.
        if (comp.empty() || comp == "." || comp == "..") {
            if (dir != root_fd) close(dir);
            errno = EXDEV;
            return -1;
        }
        bool last = slash == std::string::npos;
        // For "A/B/C", A and B are opened only as path handles to step through, and C gets the
        // caller's flags.
        int f = last ? openat(dir, comp.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode)
                     : openat(dir, comp.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close may overwrite errno, and the caller needs the reason the open failed. The root
        // descriptor belongs to the caller and is never closed here.
        int saved = errno;
        if (dir != root_fd) close(dir);
        errno = saved;
        if (f < 0 || last) return f;
        dir = f;
        pos = slash + 1;
    }
}

} // namespace

int open_beneath(int root_fd, const std::string& rel, int flags, mode_t mode)
{
    if (!openat2_missing && !walk_forced) {
        int fd = try_openat2(root_fd, rel.empty() ? "." : rel.c_str(), flags, mode);
        // Only ENOSYS leads to the walk; any other error is the final answer.
        if (fd >= 0 || errno != ENOSYS) return fd;
        openat2_missing = true;
    }
    return walk_nofollow(root_fd, rel, flags, mode);
}

void use_component_walk(bool on) { walk_forced = on; }

std::string rel_join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// The path is good only while the descriptor stays open.
std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

Fd::~Fd()
{
    if (fd_ >= 0) close(fd_);
}

Fd& Fd::operator=(Fd&& o) noexcept
{
    // Without this test, a self-move would close the descriptor and lose it.
    if (this != &o) {
        if (fd_ >= 0) close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

int Fd::release()
{
    int f = fd_;
    fd_ = -1;
    return f;
}

} // namespace corvane
