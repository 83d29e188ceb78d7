// HOST: paths beneath the host directory; see host_paths.h.
#include "lab/shell/host_paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool same_ignoring_case(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The entry of `dir` called `name`: exactly, else the first in name order
// that differs only in case, else `name` itself (a file still to be made).
std::string match_entry(const fs::path& dir, const std::string& name)
{
    std::error_code ec;
    if (fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found && !ec) return name;
    std::vector<std::string> hits;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (same_ignoring_case(n, name)) hits.push_back(n);
    }
    if (hits.empty()) return name;
    return *std::min_element(hits.begin(), hits.end());
}

// Where a write to p would land: a dangling symbolic link is followed to the
// file it would create.
fs::path landing(fs::path p, std::error_code& ec)
{
    constexpr int max_links = 40;
    for (int i = 0; i < max_links; ++i) {
        p = fs::weakly_canonical(fs::absolute(p, ec), ec);
        std::error_code missing; // a name still to be made is no error here
        if (ec || fs::symlink_status(p, missing).type() != fs::file_type::symlink) return p;
        fs::path target = fs::read_symlink(p, ec);
        if (ec) return p;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return p;
}

bool beneath(const fs::path& p, const fs::path& top)
{
    auto [t, q] = std::mismatch(top.begin(), top.end(), p.begin(), p.end());
    return t == top.end();
}

} // namespace

HostPath resolve_host_path(const std::string& root, const std::string& rest)
{
    HostPath r;
    const std::string shown = "HOST:" + rest;
    std::error_code ec;
    const fs::path top = fs::weakly_canonical(fs::absolute(root, ec), ec);
    const std::string where = top.empty() ? root : top.string();
    if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) {
        r.error = "Access denied - " + shown + ": HOST: names are relative to the host directory " + where +
            " (start vardel-lab with --host-dir DIR to use another)";
        return r;
    }
    std::vector<std::string> parts;
    std::string cur;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == '/' || rest[i] == '\\') {
            if (cur == "..") {
                if (parts.empty()) {
                    r.error = "Access denied - " + shown + " lies outside the host directory " + where;
                    return r;
                }
                parts.pop_back();
            } else if (!cur.empty() && cur != ".") {
                parts.push_back(cur);
            }
            cur.clear();
        } else {
            cur += rest[i];
        }
    }
    fs::path p = root;
    for (const std::string& part : parts) p /= match_entry(p, part);

    fs::path real = landing(p, ec);
    if (ec || !beneath(real, top)) {
        r.error = "Access denied - " + shown + " leads outside the host directory " + where;
        return r;
    }
    r.ok = true;
    r.path = p.string();
    return r;
}
