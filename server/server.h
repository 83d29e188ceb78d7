// corvane's protocol core, independent of any socket: it takes one received
// Ethernet frame and produces zero or one reply frame. The command-line
// program wraps it in an event loop over a UDP or AF_PACKET link; the lab and
// the tests embed it directly.
//
// Embedding:
//
//     std::vector<corvane::ShareSpec> shares = {{'C', "/srv/dos", false},
//                                              {'D', "/srv/cd", true}};
//     corvane::ServerOptions opt;
//     opt.own_mac = {0x02, 0x5A, 0x3C, 0x81, 0xE7, 0x4D};
//     opt.allow = {};                  // empty: any client
//     opt.checksum = corvane::ChecksumPolicy::follow_client;
//     opt.utc = false;                 // DOS times in local time
//     std::string err;
//     auto srv = corvane::Server::create(shares, opt, err);  // null + err on failure
//     std::vector<uint8_t> reply;
//     if (srv->handle(frame, frame_len, corvane::Clock::now(), reply))
//         send(reply);                 // a whole frame, 60..1090 bytes
//     srv->expire_idle(corvane::Clock::now());  // now and then
//
// The clock is passed in so that callers control time (idle expiry). One
// Server is single-threaded: call it from one thread at a time.
#pragma once
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdint.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "server/attr_store.h"
#include "server/client_pulse.h"
#include "server/clients.h"
#include "server/codepage.h"
#include "server/dir_listing.h"
#include "server/dos_time.h"
#include "server/frame_io.h"
#include "server/lock_table.h"
#include "server/open_files.h"
#include "server/search_dirs.h"
#include "server/share.h"
#include "net/mac.h"
#include "wire/dos_errors.h"
#include "wire/frame.h"

namespace corvane {

enum class ChecksumPolicy {
    follow_client, // verify when the query asks for it, answer in kind
    require,       // also drop every query that carries no checksum
};

struct OpenPlan; // what an open, create or extended open asks for (ops_open.cpp)
struct HostOpen; // what opening its host file gave

struct ServerOptions {
    MacAddr own_mac = {0x02, 0x5A, 0x3C, 0x81, 0xE7, 0x4D};
    std::vector<MacAddr> allow; // empty: every client
    ChecksumPolicy checksum = ChecksumPolicy::follow_client;
    bool utc = false; // DOS times from mtime in UTC instead of local time
    // Code page of the names of a client whose queries name none.
    uint16_t code_page = default_code_page;
    size_t max_open_files = 256;
    std::chrono::seconds idle_timeout{30 * 60};
    size_t max_clients = 1024;
    AttrStoreMode attr_store = AttrStoreMode::automatic;
    // Keep directory listings current through change notification; off (or
    // where the system grants no watches) they are revalidated against the
    // directories' change times and read again after every change.
    bool watch_directories = true;
    // For tests: called before each query is run (not for a repeated query
    // answered from the replay cache), in the loop's thread. A hook that
    // blocks stands for a host call that hangs.
    std::function<void(const Query&)> before_query;
    // For tests: called before each step that changes the host in a change
    // of attributes or a rename (attr_store.h).
    HostStepHook host_step;
    // Set where several servers each serve some of the drives behind one
    // link (server/client_pulse.h): a client's liveness and its starting
    // over come from there, counted over all its queries.
    std::shared_ptr<ClientPulse> pulse;
};

struct ServerCounters {
    uint64_t frames = 0; // frames offered to handle()
    uint64_t replies = 0;
    uint64_t not_allowed = 0;
    uint64_t no_checksum = 0;
    uint64_t unknown_probe = 0;   // discovery probes for a drive we do not serve
    uint64_t refused_clients = 0; // queries of new clients answered "not accepted": no room
    std::array<uint64_t, static_cast<size_t>(Drop::count_)> dropped{};
};

class Server {
public:
    static std::unique_ptr<Server> create(const std::vector<ShareSpec>& shares, const ServerOptions& opt,
                                          std::string& error);

    // One received frame. True with `reply` set to the frame to send back.
    bool handle(const uint8_t* frame, size_t len, Clock::time_point now, std::vector<uint8_t>& reply);
    // Closes the files of clients idle for longer than the idle timeout.
    void expire_idle(Clock::time_point now);

    // One line per query and per reply; empty function: no trace.
    void set_trace(std::function<void(const std::string&)> sink) { trace_ = std::move(sink); }
    // One line when a client appears, starts over and goes silent, and the
    // first time a client outside --allow is refused; empty function: no log.
    void set_log(std::function<void(const std::string&)> sink) { log_ = std::move(sink); }
    const MacAddr& mac() const { return opt_.own_mac; }
    // The address to answer as, once the link says what it is (--iface).
    void set_mac(const MacAddr& m) { opt_.own_mac = m; }
    size_t max_clients() const { return opt_.max_clients; }
    const ServerOptions& options() const { return opt_; }
    // The host directory of a drive; empty when it is not shared.
    std::string share_dir(uint8_t drive) const
    {
        const Share* s = share_for(drive);
        return s ? s->def.host_dir : std::string();
    }
    const ServerCounters& counters() const { return counters_; }
    const ClientTable& clients() const { return clients_; }
    size_t open_file_count() const { return files_.size(); }
    size_t lock_count() const { return locks_.count(); }
    // Whole-directory reads of the listing cache so far.
    uint64_t dir_scans() const { return cache_.scans(); }
    // Per-client counters as text lines.
    std::string stats_text() const;

private:
    explicit Server(const ServerOptions& opt);
    const Share* share_for(uint8_t drive) const;
    void execute(Client& c, const Query& q, const Share& s, Reply& r);
    Client* client_for(const MacAddr& mac, Clock::time_point now);
    void forget_client(Client& c);
    void start_over(Client& c);
    void seen_seq(Client& c, const Query& q);
    void mark_files_stale(Client& c);
    void follow_pulse(Client& c);
    void release_searches(Client& c);
    void hold_search(Client& c, uint16_t dir_id);
    bool admit_open(const Client& c);
    size_t reclaim_stale(const MacAddr* owner);
    void close_file(uint16_t id);
    void trace_query(const Query& q) const;
    void trace_drop(const uint8_t* frame, size_t len, const char* why) const;
    void trace_reply(const Query& q, const Reply& r, bool replayed) const;
    void log_refused(const MacAddr& mac);

    // Path helpers shared by the operations, in the code page of the query
    // being run.
    const CodePage& page() const { return *page_; }
    // Search values are per share and code page (listings differ by page).
    int search_view(const Share& s) const { return page_->number() * drive_count + s.index; }
    // The host name of a DOS name; false when the page has no character
    // for one of its bytes.
    bool host_name(const FcbName& n, std::string& out) const { return fcb_to_host(n, page(), out); }
    // A path naming a device fails with `device_error`; with 0 the caller
    // answers for the device itself (out.device says which).
    uint16_t locate(const Share& s, const uint8_t* path, size_t len, bool wild, Resolved& out,
                    uint16_t device_error = err_access_denied);
    void changed(const Share& s, const std::string& dir_rel, const std::string& entry = {});
    DosStamp stamp(time_t t) const;

    // The operations, one per function code (ops_*.cpp).
    void op_rmdir(const Query& q, const Share& s, Reply& r);
    void op_mkdir(const Query& q, const Share& s, Reply& r);
    void op_chdir(const Query& q, const Share& s, Reply& r);
    void op_rename(const Query& q, const Share& s, Reply& r);
    void op_delete(const Query& q, const Share& s, Reply& r);
    void op_diskinfo(const Query& q, const Share& s, Reply& r);
    void op_setattr(const Query& q, const Share& s, Reply& r);
    void op_getattr(const Query& q, const Share& s, Reply& r);
    void op_open(Client& c, const Query& q, const Share& s, Reply& r);
    uint16_t open_existing(const Client& c, const Share& s, const OpenPlan& plan, const Resolved& at, HostOpen& out);
    uint16_t create_new(const Share& s, const OpenPlan& plan, Resolved& at, HostOpen& out);
    uint8_t open_attributes(const Share& s, const OpenPlan& plan, const Resolved& at, const std::string& host,
                            const HostOpen& h, const struct stat& st);
    void open_nul(Client& c, const Query& q, const Share& s, const OpenPlan& plan, const Resolved& at, Reply& r);
    void op_close(const Query& q, Reply& r);
    void apply_stamp(const OpenFile& f, DosStamp st);
    void op_read(Client& c, const Query& q, Reply& r);
    void op_write(Client& c, const Query& q, Reply& r);
    void op_lock(const Query& q, Reply& r);
    void op_seek_end(const Query& q, Reply& r);
    void op_find_first(Client& c, const Query& q, const Share& s, Reply& r);
    void op_find_next(const Query& q, const Share& s, Reply& r);

    OpenFile* owned_file(const Query& q, uint16_t id);
    uint16_t rename_one(const Share& s, const Resolved& from, const DirEntry& e, const Resolved& to,
                        const FcbName& new_name);
    uint16_t delete_one(const Share& s, const Resolved& at, const DirEntry& e);
    bool search(const Share& s, const std::string& dir_rel, const DirListing& l, uint16_t dir_id, uint32_t pos,
                uint8_t mask, const FcbName& tmpl, Reply& r);
    void log_long_directory(const Share& s, const std::string& dir_rel, size_t entries);

    ServerOptions opt_;
    std::vector<std::unique_ptr<Share>> shares_;
    std::array<int, drive_count> drive_share_{}; // share index per drive, -1 for none
    AttrStore store_;
    CodePages pages_;
    const CodePage* page_ = nullptr; // the page of the query being run
    DirCache cache_;
    OpenFileTable files_;
    LockTable locks_;
    SearchDirs dirs_;
    ClientTable clients_;
    ServerCounters counters_;
    Reply scratch_;
    std::function<void(const std::string&)> trace_;
    std::function<void(const std::string&)> log_;
    std::set<MacAddr> refused_logged_;                       // clients outside --allow, logged once each
    std::set<std::pair<int, std::string>> long_dirs_logged_; // directories too long to list, logged once each
};

// "open", "read", ... for a function code.
const char* function_name(uint8_t func);

// DOS error for a failed host call.
uint16_t dos_error_of(int host_errno, uint16_t not_found);

} // namespace corvane
