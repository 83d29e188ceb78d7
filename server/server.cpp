// Frame handling of the server: acceptance, the allow-list, the replay cache,
// discovery, dispatch to the operations, idle expiry and the trace.
#include "server/server.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "server/dos_codes.h"
#include "wire/bytes.h"
#include "wire/frame.h"
#include "wire/payloads.h"

namespace corvane {

namespace {
constexpr size_t dir_cache_capacity = 64;
constexpr size_t search_dir_capacity = 4096;
constexpr int no_share = -1;
// Clients outside --allow logged by address; past this many, one last line.
constexpr size_t max_refused_logged = 1024;
// The DOS side sends a query at most five times within about half a second;
// a repeat later than this is a new query from a client that started over
// (its sequence numbers begin again), and is run.
constexpr auto replay_window = std::chrono::seconds(5);
// Open-file slots: no client holds more than an eighth of the table (or at
// least what a DOS machine's FILES=20 asks, where the table is that big),
// and the last eighth is kept for clients holding fewer than a few files, so
// neither one client nor a handful can take every slot.
constexpr size_t share_divisor = 8;
constexpr size_t share_floor = 20;
constexpr size_t light_client_files = 4;

const char* func_name(uint8_t f)
{
    switch (f) {
    case fn_rmdir: return "rmdir";
    case fn_mkdir: return "mkdir";
    case fn_chdir: return "chdir";
    case fn_close: return "close";
    case fn_read: return "read";
    case fn_write: return "write";
    case fn_lock: return "lock";
    case fn_unlock: return "unlock";
    case fn_diskinfo: return "diskinfo";
    case fn_setattr: return "setattr";
    case fn_getattr: return "getattr";
    case fn_rename: return "rename";
    case fn_delete: return "delete";
    case fn_open: return "open";
    case fn_create: return "create";
    case fn_findfirst: return "findfirst";
    case fn_findnext: return "findnext";
    case fn_seek_end: return "seek-end";
    case fn_extopen: return "extopen";
    default: return "unknown";
    }
}
// What a DOS program would be told for an error code.
const char* dos_error_name(uint16_t e)
{
    switch (e) {
    case err_invalid_function: return "invalid function";
    case err_file_not_found: return "file not found";
    case err_path_not_found: return "path not found";
    case err_too_many_open: return "too many open files";
    case err_access_denied: return "access denied";
    case err_invalid_handle: return "invalid handle";
    case err_invalid_access: return "invalid access code";
    case err_invalid_data: return "invalid data";
    case err_invalid_drive: return "invalid drive";
    case err_no_more_files: return "no more files";
    case err_seek: return "seek error";
    case err_write_fault: return "write fault";
    case err_read_fault: return "read fault";
    case err_sharing_violation: return "sharing violation";
    case err_lock_violation: return "lock violation";
    case err_disk_full: return "disk full";
    case err_file_exists: return "file exists";
    case err_invalid_parameter: return "invalid parameter";
    default: return "error";
    }
}

bool is_search(uint8_t f) { return f == fn_findfirst || f == fn_findnext; }

// A path of a query as the trace shows it: printable bytes as they are,
// others and the double quote as \xNN, so padding and odd bytes
// stay visible.
std::string path_text(const uint8_t* p, size_t n)
{
    std::string s = "\"";
    for (size_t i = 0; i < n; ++i) {
        char b[8];
        if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"')
            s += static_cast<char>(p[i]);
        else {
            snprintf(b, sizeof b, "\\x%02X", p[i]);
            s += b;
        }
    }
    return s + "\"";
}

// What the trace shows of a query's payload besides its length: the words
// before the path and the path itself, for the requests that carry one.
std::string query_detail(const Query& q)
{
    const uint8_t* p = q.payload;
    size_t n = q.payload_len;
    char b[48];
    switch (q.func) {
    case fn_rmdir:
    case fn_mkdir:
    case fn_chdir:
    case fn_delete:
    case fn_getattr: return " path=" + path_text(p, n);
    case fn_setattr:
        if (n < setattr_rq_path) return "";
        snprintf(b, sizeof b, " attr=%02Xh", p[setattr_rq_attr]);
        return b + std::string(" path=") + path_text(p + setattr_rq_path, n - setattr_rq_path);
    case fn_findfirst:
        if (n < ff_rq_path) return "";
        snprintf(b, sizeof b, " attr=%02Xh", p[ff_rq_attr]);
        return b + std::string(" path=") + path_text(p + ff_rq_path, n - ff_rq_path);
    case fn_rename: {
        if (n < rename_rq_old) return "";
        size_t old_len = p[rename_rq_old_len];
        if (rename_rq_old + old_len > n) return "";
        return " from=" + path_text(p + rename_rq_old, old_len) +
            " to=" + path_text(p + rename_rq_old + old_len, n - rename_rq_old - old_len);
    }
    case fn_open:
    case fn_create:
    case fn_extopen:
        if (n < open_rq_path) return "";
        snprintf(b, sizeof b, " param=%04Xh action=%04Xh mode=%04Xh", le16(p + open_rq_param), le16(p + open_rq_action),
                 le16(p + open_rq_mode));
        return b + std::string(" path=") + path_text(p + open_rq_path, n - open_rq_path);
    default: return "";
    }
}

// A disk-information reply carries no error code in its status word but the
// drive's sectors per cluster (low byte) and media byte (high byte).
bool is_disk_geometry(const Query& q, const Reply& r)
{
    return q.func == fn_diskinfo && r.payload.size() == reply_len_diskinfo;
}

// The status word as the trace shows it.
std::string status_text(const Query& q, const Reply& r)
{
    char b[96];
    if (is_disk_geometry(q, r))
        snprintf(b, sizeof b, "ok sectors-per-cluster=%u media=%02Xh", r.status & 0xFF, r.status >> 8);
    else if (r.status == 0)
        snprintf(b, sizeof b, "ok");
    else
        snprintf(b, sizeof b, "error=%u (%s)", r.status, dos_error_name(r.status));
    return b;
}

// What --stats counts as an error: not a disk-information reply, and not
// the end of a directory listing ("no more files" from a search is how
// every listing ends).
bool is_error(const Query& q, const Reply& r)
{
    if (r.status == 0 || is_disk_geometry(q, r)) return false;
    return !(is_search(q.func) && r.status == err_no_more_files);
}

} // namespace

const char* function_name(uint8_t func) { return func_name(func); }

uint16_t dos_error_of(int e, uint16_t not_found)
{
    switch (e) {
    case ENOENT:
    case ENOTDIR: return not_found;
    case ENOSPC:
    case EDQUOT: return err_disk_full;
    case EMFILE:
    case ENFILE: return err_too_many_open;
    case ENAMETOOLONG: return err_path_not_found;
    default: return err_access_denied; // EACCES, EPERM, EROFS, EEXIST, EXDEV, ELOOP, ...
    }
}

Server::Server(const ServerOptions& opt)
    : opt_(opt), store_(opt.attr_store, opt.host_step), pages_(opt.code_page),
      cache_(store_, dir_cache_capacity, opt.watch_directories), files_(opt.max_open_files), dirs_(search_dir_capacity),
      clients_(opt.max_clients)
{
    drive_share_.fill(no_share);
}

std::unique_ptr<Server> Server::create(const std::vector<ShareSpec>& shares, const ServerOptions& opt,
                                       std::string& error)
{
    std::unique_ptr<Server> s(new Server(opt));
    if (shares.empty()) {
        error = "no drive to share";
        return nullptr;
    }
    if (!CodePage::load(opt.code_page)) {
        error = "no DOS code page " + std::to_string(opt.code_page) + " on this system";
        return nullptr;
    }
    for (const ShareSpec& def : shares) {
        char letter = dos_upper(def.letter);
        if (letter < 'A' || letter > 'Z') {
            error = std::string("invalid drive letter '") + def.letter + "'";
            return nullptr;
        }
        int drive = letter - 'A';
        if (s->drive_share_[drive] != no_share) {
            error = std::string("drive ") + letter + ": is given twice";
            return nullptr;
        }
        auto sh = std::make_unique<Share>();
        sh->def = def;
        sh->def.letter = letter;
        sh->index = static_cast<int>(s->shares_.size());
        sh->root = Fd(open(def.host_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!sh->root.ok()) {
            error = "cannot use " + def.host_dir + " for drive " + letter + ": " + strerror(errno);
            return nullptr;
        }
        Fd probe(open(def.host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!probe.ok()) {
            error = "cannot read " + def.host_dir + " for drive " + letter + ": " + strerror(errno);
            return nullptr;
        }
        sh->label = share_label(def.host_dir);
        s->drive_share_[drive] = sh->index;
        s->shares_.push_back(std::move(sh));
    }
    return s;
}

const Share* Server::share_for(uint8_t drive) const
{
    if (drive >= drive_count || drive_share_[drive] == no_share) return nullptr;
    return shares_[drive_share_[drive]].get();
}

bool Server::handle(const uint8_t* frame, size_t len, Clock::time_point now, std::vector<uint8_t>& reply)
{
    ++counters_.frames;
    Query q;
    Drop d = parse_query(frame, len, opt_.own_mac, q);
    if (d != Drop::none) {
        ++counters_.dropped[static_cast<size_t>(d)];
        trace_drop(frame, len, drop_name(d));
        return false;
    }
    if (!opt_.allow.empty() && std::find(opt_.allow.begin(), opt_.allow.end(), q.src) == opt_.allow.end()) {
        ++counters_.not_allowed;
        trace_drop(frame, len, "not-allowed");
        log_refused(q.src);
        return false;
    }
    if (opt_.checksum == ChecksumPolicy::require && !q.checksum) {
        ++counters_.no_checksum;
        trace_drop(frame, len, "no-checksum");
        return false;
    }
    const Share* share = share_for(q.drive);
    // A probe is answered only by a server that has the drive asked for.
    if (q.broadcast && !share) {
        ++counters_.unknown_probe;
        trace_drop(frame, len, "probe-for-unknown-drive");
        return false;
    }
    Client* c = client_for(q.src, now);
    if (!c) {
        // Every record holds a client with files in use: say so rather than
        // stay silent; the client is not recorded.
        ++counters_.refused_clients;
        trace_drop(frame, len, "no-room-for-client");
        Reply r;
        r.fail(err_request_not_accepted);
        build_reply(q, opt_.own_mac, r, reply);
        ++counters_.replies;
        return true;
    }
    if (!c->present) {
        c->present = true;
        if (log_) log_("client " + mac_text(q.src) + " appeared");
    }

    // A retransmission: same sequence number, same bytes. Answer it again
    // without running it a second time.
    const uint8_t* body = q.frame + frame_csum_start;
    size_t body_len = q.frame_len - frame_csum_start;
    if (c->last_query.size() == body_len && memcmp(c->last_query.data(), body, body_len) == 0 &&
        !c->last_reply.empty() && now - c->last_reply_at <= replay_window) {
        ++c->counters.replays;
        reply = c->last_reply;
        Reply shown;
        shown.status = le16(reply.data() + frm_status);
        shown.payload.assign(reply.begin() + frame_header_len, reply.end());
        trace_reply(q, shown, true);
        ++counters_.replies;
        return true;
    }

    trace_query(q);
    // One reply buffer for every query: its payload keeps its capacity.
    Reply& r = scratch_;
    r.status = 0;
    r.payload.clear();
    if (opt_.pulse) {
        // The loop has counted this query, a probe included.
        follow_pulse(*c);
    } else {
        seen_seq(*c, q);
        if (q.broadcast) start_over(*c);
    }
    if (opt_.before_query) opt_.before_query(q);
    if (!share)
        r.fail(err_invalid_drive);
    else
        execute(*c, q, *share, r);
    ++c->counters.queries;
    if (is_error(q, r)) ++c->counters.errors;
    c->has_files = files_.count_of(c->mac) != 0;

    build_reply(q, opt_.own_mac, r, reply);
    c->last_query.assign(body, body + body_len);
    c->last_reply = reply;
    c->last_reply_at = now;
    trace_reply(q, r, false);
    ++counters_.replies;
    return true;
}

void Server::execute(Client& c, const Query& q, const Share& s, Reply& r)
{
    page_ = &pages_.for_client(q.code_page);
    switch (q.func) {
    case fn_rmdir: op_rmdir(q, s, r); break;
    case fn_mkdir: op_mkdir(q, s, r); break;
    case fn_chdir: op_chdir(q, s, r); break;
    case fn_close: op_close(q, r); break;
    case fn_read: op_read(c, q, r); break;
    case fn_write: op_write(c, q, r); break;
    case fn_lock:
    case fn_unlock: op_lock(q, r); break;
    case fn_diskinfo: op_diskinfo(q, s, r); break;
    case fn_setattr: op_setattr(q, s, r); break;
    case fn_getattr: op_getattr(q, s, r); break;
    case fn_rename: op_rename(q, s, r); break;
    case fn_delete: op_delete(q, s, r); break;
    case fn_open:
    case fn_create:
    case fn_extopen: op_open(c, q, s, r); break;
    case fn_findfirst: op_find_first(c, q, s, r); break;
    case fn_findnext: op_find_next(q, s, r); break;
    case fn_seek_end: op_seek_end(q, r); break;
    default: r.fail(err_invalid_function); break;
    }
}

Client* Server::client_for(const MacAddr& mac, Clock::time_point now)
{
    if (Client* c = clients_.find(mac)) {
        c->last_seen = now;
        return c;
    }
    if (clients_.full()) {
        // Room for a newcomer: the longest-silent client without open files,
        // else one whose files all date from before it started over.
        Client* v = clients_.least_recent([&](const Client& k) { return files_.count_of(k.mac) == 0; });
        if (!v) {
            v = clients_.least_recent([&](const Client& k) {
                for (uint16_t id : files_.owned_by(k.mac))
                    if (!files_.find(id)->stale) return false;
                return true;
            });
        }
        if (!v) return nullptr;
        forget_client(*v);
    }
    return clients_.add(mac, now);
}

void Server::forget_client(Client& c)
{
    std::vector<uint16_t> open = files_.owned_by(c.mac);
    for (uint16_t id : open) close_file(id);
    release_searches(c);
    if (log_)
        log_("client " + mac_text(c.mac) + " forgotten to make room for a new one; closed " +
             std::to_string(open.size()) + " open file(s)");
    clients_.erase(c.mac);
}

void Server::release_searches(Client& c)
{
    for (uint16_t id : c.searches) dirs_.release(id);
    c.searches.clear();
}

void Server::seen_seq(Client& c, const Query& q)
{
    // A sequence restart: the first number after installation arrives, not as
    // a retransmission, while the client's last query was none of the numbers
    // that precede it when queries are merely lost (255 wraps to 0; up to six
    // whole queries may go unanswered on a bad link).
    bool restart = sequence_began_again(c.seq_seen, c.last_seq, q.seq);
    c.seq_seen = true;
    c.last_seq = q.seq;
    if (!restart || q.broadcast) return;
    mark_files_stale(c);
}

void Server::mark_files_stale(Client& c)
{
    // Probably a new installation that was given our address (no probe).
    // Its files are not closed now, in case it is the same one after all:
    // they go when slots run short, unless it uses them first.
    size_t marked = 0;
    for (uint16_t id : files_.owned_by(c.mac)) {
        files_.find(id)->stale = true;
        ++marked;
    }
    ++c.counters.starts;
    release_searches(c);
    if (log_ && marked)
        log_("client " + mac_text(c.mac) + " started over (sequence numbers began again); its " +
             std::to_string(marked) + " open file(s) go when slots run short");
}

void Server::follow_pulse(Client& c)
{
    ClientPulse::Beat b = opt_.pulse->beat(c.mac);
    if (b.heard > c.last_seen) c.last_seen = b.heard;
    if (!c.pulse_followed) {
        // A new record starts from what is known: nothing of its earlier
        // installations is open here.
        c.pulse_followed = true;
        c.probes_seen = b.probes;
        c.restarts_seen = b.restarts;
        return;
    }
    if (b.probes != c.probes_seen) {
        c.probes_seen = b.probes;
        c.restarts_seen = b.restarts;
        start_over(c);
    } else if (b.restarts != c.restarts_seen) {
        c.restarts_seen = b.restarts;
        mark_files_stale(c);
    }
}

bool Server::admit_open(const Client& c)
{
    size_t cap = files_.capacity();
    size_t share = std::max(cap / share_divisor, std::min(cap, share_floor));
    size_t reserve = cap / share_divisor;
    auto room = [&] {
        size_t mine = files_.count_of(c.mac);
        if (mine >= share || files_.full()) return false;
        return files_.size() + reserve < cap || mine < light_client_files;
    };
    if (room()) return true;
    if (reclaim_stale(&c.mac) && room()) return true;
    return reclaim_stale(nullptr) && room();
}

size_t Server::reclaim_stale(const MacAddr* owner)
{
    std::vector<uint16_t> ids;
    for (uint16_t id : owner ? files_.owned_by(*owner) : files_.all_ids())
        if (files_.find(id)->stale) ids.push_back(id);
    for (uint16_t id : ids) close_file(id);
    return ids.size();
}

void Server::start_over(Client& c)
{
    ++c.counters.starts;
    std::vector<uint16_t> open = files_.owned_by(c.mac);
    for (uint16_t id : open) close_file(id);
    c.has_files = false;
    release_searches(c);
    // A client with files still open that looks for its server again was
    // restarted without closing them.
    if (log_ && !open.empty())
        log_("client " + mac_text(c.mac) + " started over; closed its " + std::to_string(open.size()) +
             " open file(s)");
}

void Server::expire_idle(Clock::time_point now)
{
    for (auto& [mac, c] : clients_.all()) {
        // Heard from on another drive: not idle, but it may have started over.
        if (opt_.pulse) follow_pulse(c);
        if (now - c.last_seen <= opt_.idle_timeout) continue;
        size_t closed = 0;
        if (c.has_files) {
            std::vector<uint16_t> open = files_.owned_by(mac);
            for (uint16_t id : open) close_file(id);
            closed = open.size();
            c.has_files = false;
            ++c.counters.expiries;
        }
        release_searches(c);
        if (c.present) {
            c.present = false;
            if (log_)
                log_("client " + mac_text(mac) + " gone: silent for " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - c.last_seen).count()) +
                     " s; closed " + std::to_string(closed) + " open file(s)");
        }
    }
}

void Server::close_file(uint16_t id)
{
    OpenFile* f = files_.find(id);
    if (!f) return;
    locks_.release_owner(f->dev, f->ino, f->id);
    if (f->written) {
        // DOS marks a file written to for backup: keep the archive bit.
        const Share& s = *shares_[f->share];
        Fd dir(open_beneath(s.root.get(), f->dir_rel, O_PATH | O_DIRECTORY));
        Fd entry(open_beneath(s.root.get(), rel_join(f->dir_rel, f->host_name), O_PATH));
        if (dir.ok() && entry.ok()) {
            SidecarMap side = store_.read_sidecar(dir.get());
            auto stored = store_.load(entry.get(), side, f->host_name);
            if (stored && !(*stored & attr_archive)) {
                store_.set(dir.get(), entry.get(), f->host_name, static_cast<uint8_t>(*stored | attr_archive),
                           std::nullopt);
                changed(s, f->dir_rel, f->host_name);
            }
        }
    }
    files_.remove(id);
}

void Server::changed(const Share& s, const std::string& dir_rel, const std::string& entry)
{
    cache_.invalidate(s.index, dir_rel, entry);
}

DosStamp Server::stamp(time_t t) const { return dos_stamp(t, opt_.utc); }

uint16_t Server::locate(const Share& s, const uint8_t* path, size_t len, bool wild, Resolved& out,
                        uint16_t device_error)
{
    DosPath p;
    if (uint16_t e = parse_wire_path(path, len, wild, page(), p)) return e;
    if (uint16_t e = resolve_path(s, cache_, page(), p, out)) return e;
    return out.device != DosDevice::none ? device_error : 0;
}

void Server::trace_query(const Query& q) const
{
    if (!trace_) return;
    char line[160];
    snprintf(line, sizeof line, "query %s seq=%u drive=%c func=%02Xh %s len=%u%s", mac_text(q.src).c_str(), q.seq,
             q.drive < drive_count ? 'A' + q.drive : '?', q.func, func_name(q.func), q.payload_len,
             q.broadcast ? " probe" : "");
    trace_(line + query_detail(q));
}

void Server::trace_drop(const uint8_t* frame, size_t len, const char* why) const
{
    if (!trace_) return;
    std::string from = len >= frm_src + frame_mac_len ? mac_text(mac_at(frame + frm_src)) : "?";
    trace_("drop " + from + " len=" + std::to_string(len) + " " + why);
}

void Server::trace_reply(const Query& q, const Reply& r, bool replayed) const
{
    if (!trace_) return;
    char line[200];
    snprintf(line, sizeof line, "reply %s seq=%u func=%02Xh %s %s len=%zu%s", mac_text(q.src).c_str(), q.seq, q.func,
             func_name(q.func), status_text(q, r).c_str(), r.payload.size(), replayed ? " replayed" : "");
    trace_(line);
}

void Server::log_refused(const MacAddr& mac)
{
    if (!log_ || refused_logged_.count(mac)) return;
    if (refused_logged_.size() >= max_refused_logged) {
        if (refused_logged_.size() == max_refused_logged)
            log_("more clients outside --allow refused; no longer logged one by one");
        refused_logged_.insert(mac); // one past the limit: the line above once
        return;
    }
    refused_logged_.insert(mac);
    log_("client " + mac_text(mac) + " refused: not in --allow (counted as not-allowed from now on)");
}

std::string Server::stats_text() const
{
    std::string out;
    char line[256];
    // In address order, whatever order the table keeps them in.
    std::vector<const Client*> sorted;
    for (const auto& [mac, c] : clients_.all()) sorted.push_back(&c);
    std::sort(sorted.begin(), sorted.end(), [](const Client* a, const Client* b) { return a->mac < b->mac; });
    for (const Client* cp : sorted) {
        const Client& c = *cp;
        const MacAddr& mac = c.mac;
        const ClientCounters& k = c.counters;
        snprintf(line, sizeof line,
                 "client %s queries=%llu replays=%llu errors=%llu read=%llu written=%llu starts=%llu "
                 "expiries=%llu open=%zu\n",
                 mac_text(mac).c_str(), (unsigned long long)k.queries, (unsigned long long)k.replays,
                 (unsigned long long)k.errors, (unsigned long long)k.bytes_read, (unsigned long long)k.bytes_written,
                 (unsigned long long)k.starts, (unsigned long long)k.expiries, files_.count_of(mac));
        out += line;
    }
    snprintf(line, sizeof line,
             "frames=%llu replies=%llu not-allowed=%llu no-checksum=%llu unknown-probe=%llu refused-clients=%llu",
             (unsigned long long)counters_.frames, (unsigned long long)counters_.replies,
             (unsigned long long)counters_.not_allowed, (unsigned long long)counters_.no_checksum,
             (unsigned long long)counters_.unknown_probe, (unsigned long long)counters_.refused_clients);
    out += line;
    for (size_t i = 1; i < counters_.dropped.size(); ++i) {
        snprintf(line, sizeof line, " %s=%llu", drop_name(static_cast<Drop>(i)),
                 (unsigned long long)counters_.dropped[i]);
        out += line;
    }
    out += "\n";
    return out;
}

} // namespace corvane
