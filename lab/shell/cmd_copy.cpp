// COPY source [target]: between host files (HOST:path) and files on lab PC
// drives, and between lab PC drives. A DOS source may hold wildcards; the
// target is then a directory. A file of a megabyte or more shows its
// progress while it goes (redrawn in place on a terminal, every quarter in
// a log).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "lab/shell/copy_ends.h"
#include "lab/shell/shell.h"
#include "lab/shell/shell_text.h"

namespace {

constexpr uint8_t attr_directory = 0x10;
constexpr uint8_t copy_search_attr = 0x00; // plain files only

struct Endpoint {
    bool host = false;
    std::string path; // DOS path as typed, or the host path
};

// False (with the message printed) for a HOST: name the shell refuses.
bool endpoint(ShellContext& c, const std::string& arg, Endpoint& out)
{
    if (!is_host_path(arg)) {
        out = {false, arg};
        return true;
    }
    HostPath p = host_path(c, arg);
    if (!p.ok) return fail(c, p.error);
    out = {true, p.path};
    return true;
}

bool host_is_dir(const std::string& p)
{
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool dos_is_dir(ShellContext& c, const std::string& p)
{
    if (p.empty()) return true;
    char last = p.back();
    if (last == ':' || last == '\\' || last == '/') return true;
    FileAttr a;
    return c.s.files.get_attr(p, a) == 0 && (a.attr & attr_directory);
}

std::string leaf(const std::string& p)
{
    size_t cut = p.find_last_of("/\\:");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

// The file a source lands in: the target itself, or the source's name in the
// target directory.
// A host directory takes the source's name the way HOST: names are matched
// (false with the message printed when that name is refused).
bool target_for(ShellContext& c, const Endpoint& target, const std::string& src_name, Endpoint& t)
{
    t = target;
    if (t.host) {
        if (!host_is_dir(t.path)) return true;
        HostPath p = resolve_host_path(t.path, src_name);
        if (!p.ok) return fail(c, p.error);
        t.path = p.path;
        return true;
    }
    if (dos_is_dir(c, t.path)) {
        char last = t.path.empty() ? ':' : t.path.back();
        t.path += (last == ':' || last == '\\' || last == '/') ? src_name : "\\" + src_name;
    }
    return true;
}

class Progress {
public:
    Progress(Console& out, std::string name, uint64_t total, bool on)
        : out_(out), name_(std::move(name)), total_(total), on_(on), start_(std::chrono::steady_clock::now())
    {
    }
    void update(uint64_t done, unsigned retries)
    {
        if (!on_) return;
        unsigned pct = total_ ? static_cast<unsigned>(done * 100 / total_) : 100;
        if (out_.is_terminal()) {
            out_.status(text(done, pct, retries), false);
        } else if (pct >= next_line_ && pct < 100) {
            out_.status(text(done, pct, retries), true);
            while (next_line_ <= pct) next_line_ += line_every_pct;
        }
    }
    void finish(uint64_t done, unsigned retries)
    {
        if (!on_) return;
        out_.status(text(done, 100, retries), true);
    }

private:
    static constexpr unsigned line_every_pct = 25;
    std::string text(uint64_t done, unsigned pct, unsigned retries) const
    {
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        char b[200];
        snprintf(b, sizeof b, "  %s: %s of %s KB (%u%%), %.0f KB/s", name_.c_str(), grouped(done / 1024).c_str(),
                 grouped(total_ / 1024).c_str(), pct, s > 0 ? static_cast<double>(done) / 1024 / s : 0.0);
        std::string t = b;
        if (retries) t += ", " + std::to_string(retries) + " call(s) repeated";
        return t;
    }

    Console& out_;
    std::string name_;
    uint64_t total_;
    bool on_;
    unsigned next_line_ = line_every_pct;
    std::chrono::steady_clock::time_point start_;
};

uint64_t source_size(ShellContext& c, const Endpoint& src)
{
    if (src.host) {
        struct stat st {};
        return stat(src.path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
    FileAttr a;
    for (int t = 0; t < copy_tries_per_query; ++t)
        if (c.s.files.get_attr(src.path, a) == 0) return a.size;
    return 0;
}

bool same_file(ShellContext& c, const Endpoint& a, const Endpoint& b)
{
    if (a.host != b.host) return false;
    if (a.host) return a.path == b.path;
    // COMMAND.COM compares the two names' TRUENAMEs. OpenDOS's COMMAND.COM
    // takes two failed ones for the same file too.
    uint16_t e1 = 0, e2 = 0;
    std::string x = c.s.files.truename(a.path, e1), y = c.s.files.truename(b.path, e2);
    if (c.s.dos.config().flavour == DosFlavour::opendos && (e1 || e2)) return true;
    return !e1 && !e2 && x == y;
}

bool copy_file(ShellContext& c, const Endpoint& src, const Endpoint& dst)
{
    if (same_file(c, src, dst)) return fail(c, "File cannot be copied onto itself");
    std::string err;
    std::unique_ptr<CopyReader> in =
        src.host ? open_host_reader(src.path, err) : open_dos_reader(c.s.files, src.path, err);
    if (!in) return fail(c, err);
    const uint64_t total = source_size(c, src);
    std::unique_ptr<CopyWriter> out =
        dst.host ? open_host_writer(dst.path, err) : open_dos_writer(c.s.files, dst.path, err);
    if (!out) return fail(c, err);
    Progress progress(c.out, leaf(src.path), total, total >= c.opt.progress_min);
    std::vector<uint8_t> buf;
    uint64_t pos = 0;
    for (;;) {
        const uint16_t piece = std::min(in->piece(), out->piece());
        if (!in->read(static_cast<uint32_t>(pos), piece, buf, err)) return fail(c, err);
        if (!buf.empty() && !out->write(static_cast<uint32_t>(pos), buf, err)) return fail(c, err);
        pos += buf.size();
        progress.update(pos, in->retries + out->retries);
        if (buf.size() < piece) break;
    }
    in->close();
    if (!out->close(err)) return fail(c, err);
    progress.finish(pos, in->retries + out->retries);
    return true;
}

// The files a DOS pattern matches, found before anything is copied so the
// copy cannot disturb the search.
bool expand(ShellContext& c, const std::string& pattern, std::vector<Endpoint>& out)
{
    uint16_t err = 0;
    std::string full = c.s.files.canonical(pattern, err);
    if (err) return fail(c, err);
    std::string dir = split_dos_path(full).dir;
    FoundFile f;
    for (err = c.s.files.find_first(pattern, copy_search_attr, f); err == 0; err = c.s.files.find_next(f))
        out.push_back({false, dir + f.name});
    if (out.empty()) return fail(c, "File not found - " + pattern);
    return true;
}

void copied_line(ShellContext& c, unsigned n)
{
    char b[64];
    snprintf(b, sizeof b, "%9u file(s) copied", n);
    c.out.line(b);
}

bool copy(ShellContext& c, const CommandArgs& a)
{
    if (a.empty() || a.size() > 2) return fail(c, a.empty() ? "Required parameter missing" : "Too many parameters");
    Endpoint src, target;
    if (!endpoint(c, a[0], src)) return false;
    if (a.size() > 1 && !endpoint(c, a[1], target)) return false;
    for (const Endpoint* e : {&src, &target})
        if (!e->host && !e->path.empty() && !check_not_local(c, dos_drive_of(c, e->path))) return false;

    std::vector<Endpoint> sources;
    const bool wild = !src.host && has_wildcards(src.path);
    if (wild) {
        if (!expand(c, src.path, sources)) return false;
    } else {
        sources.push_back(src);
    }
    unsigned done = 0;
    bool ok = true;
    for (const Endpoint& s : sources) {
        if (wild) c.out.line(s.path);
        Endpoint dst;
        if (!target_for(c, target, leaf(s.path), dst) || !copy_file(c, s, dst)) {
            ok = false;
            break;
        }
        ++done;
    }
    copied_line(c, done);
    return ok;
}

} // namespace

void register_copy_command(std::map<std::string, CommandFn>& t) { t["COPY"] = copy; }
