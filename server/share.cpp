// Wire path checks and the directory walk beneath a share root.
#include "server/share.h"

#include "server/dos_codes.h"

namespace corvane {

namespace {

constexpr char dos_sep = '\\';
constexpr unsigned char ascii_del = 0x7F;

uint16_t parse_component(std::string_view comp, bool wild_ok, const CodePage& cp, FcbName& out)
{
    if (comp.size() > fcb_name_len + 1) return err_path_not_found; // over-long name
    if (!wild_ok && has_wildcard(comp)) return err_path_not_found;
    if (!parse_dos_component(comp, wild_ok, cp, out)) return err_path_not_found;
    return 0;
}

} // namespace

uint16_t parse_wire_path(const uint8_t* text, size_t len, bool allow_wild_last, const CodePage& cp, DosPath& out)
{
    out = DosPath{};
    if (len > wire_path_max) return err_path_not_found;
    std::string_view s(reinterpret_cast<const char*>(text), len);
    if (s.find('\0') != std::string_view::npos) return err_path_not_found;
    if (s.empty() || s == "\\") return 0;           // the root
    if (s[0] != dos_sep) return err_path_not_found; // relative or host-style path
    size_t pos = 1;
    while (pos <= s.size()) {
        size_t sep = s.find(dos_sep, pos);
        bool last = sep == std::string_view::npos;
        std::string_view comp = s.substr(pos, last ? std::string_view::npos : sep - pos);
        // A trailing backslash ("\DIR\") names nothing on a FAT drive; a
        // doubled one inside ("\DIR\\F.TXT", which some kernels pass on)
        // is one separator there. Dropping it changes no component, so the
        // walk beneath the root stays the same.
        if (comp.empty()) {
            if (last) return err_path_not_found;
            pos = sep + 1;
            continue;
        }
        DosDevice dev = device_of(comp);
        // A device has no directories beneath it.
        if (dev != DosDevice::none && !last) return err_path_not_found;
        FcbName f;
        if (uint16_t e = parse_component(comp, allow_wild_last && last, cp, f)) return e;
        out.comps.push_back(f);
        out.device = dev;
        if (last) break;
        pos = sep + 1;
    }
    out.last_wild = !out.comps.empty() && has_wildcard(std::string_view(out.comps.back().data(), fcb_name_len));
    return 0;
}

uint16_t resolve_path(const Share& share, DirCache& cache, const CodePage& cp, const DosPath& path, Resolved& out)
{
    out = Resolved{};
    if (path.comps.empty()) {
        out.is_root = true;
        return 0;
    }
    std::string rel;
    for (size_t i = 0; i + 1 < path.comps.size(); ++i) {
        auto listing = cache.get(cp, share.index, share.root.get(), rel);
        if (!listing) return err_path_not_found;
        const DirEntry* e = listing->find(path.comps[i]);
        if (!e) {
            // The cached listing may predate a change in the same clock tick.
            listing = cache.get(cp, share.index, share.root.get(), rel, true);
            e = listing ? listing->find(path.comps[i]) : nullptr;
        }
        if (!e || !e->is_dir) return err_path_not_found;
        rel = rel_join(rel, e->host);
    }
    out.dir_rel = rel;
    out.name = path.comps.back();
    out.device = path.device;
    out.listing = cache.get(cp, share.index, share.root.get(), rel);
    if (!out.listing) return err_path_not_found;
    if (path.last_wild || path.device != DosDevice::none) return 0;
    out.entry = out.listing->find(out.name);
    if (!out.entry) {
        out.listing = cache.get(cp, share.index, share.root.get(), rel, true);
        if (!out.listing) return err_path_not_found;
        out.entry = out.listing->find(out.name);
    }
    return 0;
}

FcbName share_label(const std::string& host_dir)
{
    std::string base = host_dir;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    size_t slash = base.rfind('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    FcbName label;
    label.fill(' ');
    size_t n = 0;
    for (char c : base) {
        // The label is the same for every code page: ASCII only.
        char u = dos_upper(c);
        bool ascii = static_cast<unsigned char>(u) < ascii_del && u != ' ';
        if (n < fcb_name_len && ascii && dos_name_char(u)) label[n++] = u;
    }
    if (n == 0) {
        const char fallback[] = "CORVANE";
        for (size_t i = 0; fallback[i]; ++i) label[i] = fallback[i];
    }
    return label;
}

} // namespace corvane
