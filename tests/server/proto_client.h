// A protocol client for the server tests, written from the payload tables of
// the wire protocol (not from the server's code): it builds each query frame
// byte by byte, checks every reply the way the DOS side does (addresses,
// EtherType, sequence number, length, checksum) and decodes the payloads.
// Transports: in-process (Server::handle), UDP, AF_PACKET.
#pragma once
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "server/server.h"
#include "wire/frame.h"

namespace test {

using Bytes = std::vector<uint8_t>;

// Appends low byte first, as the multi-byte fields in the payloads are laid out: 0x1234 goes out
// as 34 12.
inline void w16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low word first, so the whole value is little-endian: 0x12345678 becomes 78 56 34 12.
inline void w32(Bytes& b, uint32_t v)
{
    w16(b, static_cast<uint16_t>(v));
    w16(b, static_cast<uint16_t>(v >> 16));
}
// Reads without a bounds check, so at + 1 must lie inside the buffer; accept() and the decoders
// test the size before they call this or r32.
inline uint16_t r16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
inline uint32_t r32(const Bytes& b, size_t at) { return r16(b, at) | (static_cast<uint32_t>(r16(b, at + 2)) << 16); }
inline void put_text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// The BSD checksum, again from its definition.
inline uint16_t bsd_sum(const uint8_t* p, size_t n)
{
    uint16_t a = 0;
    for (size_t i = 0; i < n; ++i) {
        // Rotating right by one before each addition makes the sum depend on byte order: 01 02
        // gives 0x0001, then 0x8000 + 2 = 0x8002, while 02 01 gives 0x0002. Both steps are cut
        // back to 16 bits, so carries are dropped.
        a = static_cast<uint16_t>((a >> 1) | (a << 15));
        a = static_cast<uint16_t>(a + p[i]);
    }
    return a;
}

// Carries raw frames only. A true result from exchange() says that something arrived, not that it
// is a proper reply; DosClient::accept() judges that.
class Transport {
public:
    virtual ~Transport() = default;
    // Sends a frame; true with a received frame, false after the time-out.
    virtual bool exchange(const Bytes& frame, Bytes& reply) = 0;
};

class InProcess : public Transport {
public:
    explicit InProcess(corvane::Server& s) : server(s) {}
    bool exchange(const Bytes& frame, Bytes& reply) override
    {
        return server.handle(frame.data(), frame.size(), now, reply);
    }
    // Held by reference: the server must outlive this object, and a test that replaces its server
    // needs a new link.
    corvane::Server& server;
    // Taken once at construction and passed with every frame, so time stands still for the server
    // until a test moves this member forward.
    corvane::Clock::time_point now = corvane::Clock::now();
};

// Datagram or packet socket; waits up to the time-out for one frame.
class SocketTransport : public Transport {
public:
    // Takes ownership of fd, which the destructor closes; the caller must not close it as well.
    SocketTransport(int fd, sockaddr_storage to, socklen_t len, int timeout_ms = 1000)
        : fd_(fd), to_(to), len_(len), timeout_ms_(timeout_ms)
    {
    }
    ~SocketTransport() override { close(fd_); }
    bool exchange(const Bytes& frame, Bytes& reply) override
    {
        if (sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to_), len_) < 0) return false;
        return receive(reply);
    }
    // Can also be called alone, to wait for a further frame without sending one.
    bool receive(Bytes& reply)
    {
        // The deadline is fixed once, so unrelated frames cannot prolong the wait: with 1000 ms
        // and a stray frame after 300 ms, the next poll waits at most about 700 ms.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
        for (;;) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) return false;
            // Grown again on every round because the resize below shrinks the buffer to the last
            // frame. A frame longer than 2048 bytes would be cut to that size.
            reply.resize(2048);
            ssize_t n = recv(fd_, reply.data(), reply.size(), 0);
            if (n < 0) return false;
            reply.resize(static_cast<size_t>(n));
            // A packet socket may deliver other traffic, so frames too short for an Ethernet
            // header or with another EtherType are dropped and the wait goes on.
            if (n >= 14 && reply[12] == 0x88 && reply[13] == 0xB5) return true;
        }
    }
    int fd() const { return fd_; }

private:
    int fd_;
    sockaddr_storage to_;
    socklen_t len_;
    int timeout_ms_;
};

// The caller owns the returned object. The port is given in host order and the peer is always on
// the loopback address; the datagram carries the complete frame, Ethernet header included.
inline SocketTransport* udp_transport(uint16_t port, int timeout_ms = 1000)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss{};
    auto* sin = reinterpret_cast<sockaddr_in*>(&ss);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port);
    sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return new SocketTransport(fd, ss, sizeof(sockaddr_in), timeout_ms);
}

// When no reply is accepted, status stays 0, so a caller that must tell silence from success has
// to look at got.
struct Answer {
    bool got = false; // a valid reply arrived
    uint16_t status = 0;
    Bytes payload;
};

// Status 0xFFFF here means no accepted reply, and 0xFFFE a success reply of the wrong size. The
// other fields are filled only when status is 0.
struct Opened {
    uint16_t status = 0xFFFF;
    uint8_t attr = 0;
    std::string name; // 11 bytes, FCB form
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
    uint16_t id = 0, action = 0;
    uint8_t mode = 0;
};

// Uses the same two client-side status values as Opened. The pair dir and pos is the place in the
// search, which find_next() hands back to the server.
struct Found {
    uint16_t status = 0xFFFF;
    uint8_t attr = 0;
    std::string name; // 11 bytes, FCB form
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
    uint16_t dir = 0, pos = 0;
};

struct GotAttr {
    uint16_t status = 0xFFFF;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
    uint8_t attr = 0;
};

// Builds a frame, sends it through the transport and decodes the accepted reply, one query at a
// time. Sequence number, code page and last raw reply are state shared by all queries. The
// transport is kept by reference and must outlive the client.
class DosClient {
public:
    DosClient(Transport& t, MacAddr me, MacAddr server, uint8_t drive, bool checksum = true)
        : t_(t), me_(me), server_(server), drive_(drive), checksum_(checksum)
    {
    }

    // The DOS code page the queries name from now on (0: none).
    void set_code_page(uint16_t page) { code_page_ = page; }

    // The header takes 60 bytes, and those not set below stay zero. Each call uses up a sequence
    // number, even if the frame is never sent.
    Bytes frame(uint8_t func, const Bytes& payload, bool broadcast = false)
    {
        Bytes f(60 + payload.size(), 0);
        const MacAddr dst = broadcast ? mac_broadcast : server_;
        for (size_t i = 0; i < 6; ++i) {
            f[i] = dst[i];
            f[6 + i] = me_[i];
        }
        f[12] = 0x88;
        f[13] = 0xB5;
        f[14] = static_cast<uint8_t>(code_page_); // the client's code page, 0 for none
        f[15] = static_cast<uint8_t>(code_page_ >> 8);
        // The length counts the header too: a 5-byte payload gives 65, stored as 41 00.
        f[52] = static_cast<uint8_t>(f.size());
        f[53] = static_cast<uint8_t>(f.size() >> 8);
        // Bit 0x80 is set exactly when the frame carries a checksum.
        f[56] = checksum_ ? 0x82 : 0x02;
        // Incremented before use, so a new client starts with 1; after 255 it wraps to 0.
        f[57] = ++seq_;
        f[58] = drive_;
        f[59] = func;
        for (size_t i = 0; i < payload.size(); ++i) f[60 + i] = payload[i];
        if (checksum_) {
            // Must come last: the sum runs from byte 56 to the end and so covers sequence number,
            // drive, function and payload. The addresses, code page and length before it are not
            // covered.
            uint16_t s = bsd_sum(f.data() + 56, f.size() - 56);
            f[54] = static_cast<uint8_t>(s);
            f[55] = static_cast<uint8_t>(s >> 8);
        }
        return f;
    }

    // Checks a reply as the DOS side would; false when it would be refused.
    bool accept(const Bytes& r, const Bytes& query, Answer& out) const
    {
        if (r.size() < 60) return false;
        if (!std::equal(me_.begin(), me_.end(), r.begin())) return false;
        if (!std::equal(server_.begin(), server_.end(), r.begin() + 6)) return false;
        if (r[12] != 0x88 || r[13] != 0xB5) return false;
        // Ties the reply to its query; a late answer to an earlier query normally carries another
        // number and is refused.
        if (r[57] != query[57]) return false;
        uint16_t len = r16(r, 52);
        // The stated length may be smaller than what was received, and the surplus is ignored: 64
        // bytes received with a length of 62 yield a 2-byte payload. A length beyond the received
        // bytes is refused.
        if (len < 60 || len > r.size()) return false;
        if (checksum_ && bsd_sum(r.data() + 56, len - 56) != r16(r, 54)) return false;
        out.got = true;
        out.status = r16(r, 58);
        out.payload.assign(r.begin() + 60, r.begin() + len);
        return true;
    }

    // Also takes frames a test has altered or wants to repeat, since it leaves the sequence number
    // alone. last_raw keeps even a reply that accept() refuses, and is empty after a time-out.
    Answer send_frame(const Bytes& f)
    {
        Answer out;
        Bytes r;
        last_raw.clear();
        if (t_.exchange(f, r)) {
            last_raw = r;
            accept(r, f, out);
        }
        return out;
    }
    Answer query(uint8_t func, const Bytes& payload) { return send_frame(frame(func, payload)); }

    // The discovery probe: a disk-information query to the broadcast address.
    Answer probe() { return send_frame(frame(fn_diskinfo, {}, true)); }

    static Bytes path(const std::string& p) { return Bytes(p.begin(), p.end()); }
    uint16_t status_of(uint8_t func, const std::string& p) { return query(func, path(p)).status; }
    uint16_t mkdir(const std::string& p) { return status_of(fn_mkdir, p); }
    uint16_t rmdir(const std::string& p) { return status_of(fn_rmdir, p); }
    uint16_t chdir(const std::string& p) { return status_of(fn_chdir, p); }
    uint16_t del(const std::string& p) { return status_of(fn_delete, p); }
    uint16_t rename(const std::string& from, const std::string& to)
    {
        Bytes b;
        // The two names follow each other without a separator, so this byte tells where the first
        // ends; it limits the old name to 255 bytes. Renaming \A to \BC sends 02, then \A\BC.
        b.push_back(static_cast<uint8_t>(from.size()));
        put_text(b, from);
        put_text(b, to);
        return query(fn_rename, b).status;
    }
    Answer diskinfo() { return query(fn_diskinfo, {}); }
    uint16_t setattr(uint8_t attr, const std::string& p)
    {
        Bytes b{attr};
        put_text(b, p);
        return query(fn_setattr, b).status;
    }
    GotAttr getattr(const std::string& p)
    {
        Answer r = query(fn_getattr, path(p));
        GotAttr g;
        g.status = r.got ? r.status : 0xFFFF;
        // Nine bytes are time, date, size and attribute, 2 + 2 + 4 + 1. An error reply of another
        // size keeps the server's status; only a success of the wrong size becomes 0xFFFE.
        if (r.got && r.payload.size() == 9) {
            g.time = r16(r.payload, 0);
            g.date = r16(r.payload, 2);
            g.size = r32(r.payload, 4);
            g.attr = r.payload[8];
        } else if (r.got && r.status == 0) {
            g.status = 0xFFFE; // wrong size
        }
        return g;
    }
    // The three opening calls share one payload: three words, then the path. The first word is the
    // mode for open() but the attribute for create() and extopen(); words a call does not use go
    // out as 0.
    Opened open_like(uint8_t func, uint16_t param, uint16_t action, uint16_t mode, const std::string& p)
    {
        Bytes b;
        w16(b, param);
        w16(b, action);
        w16(b, mode);
        put_text(b, p);
        Answer r = query(func, b);
        Opened o;
        o.status = r.got ? r.status : 0xFFFF;
        if (r.got && r.payload.size() == 25 && r.status == 0) {
            o.attr = r.payload[0];
            o.name.assign(r.payload.begin() + 1, r.payload.begin() + 12);
            o.time = r16(r.payload, 12);
            o.date = r16(r.payload, 14);
            o.size = r32(r.payload, 16);
            o.id = r16(r.payload, 20);
            o.action = r16(r.payload, 22);
            o.mode = r.payload[24];
        } else if (r.got && r.status == 0) {
            o.status = 0xFFFE;
        }
        return o;
    }
    Opened open(const std::string& p, uint16_t mode) { return open_like(fn_open, mode, 0, 0, p); }
    Opened create(const std::string& p, uint8_t attr = 0) { return open_like(fn_create, attr, 0, 0, p); }
    Opened extopen(const std::string& p, uint8_t attr, uint16_t action, uint16_t mode)
    {
        return open_like(fn_extopen, attr, action, mode, p);
    }
    uint16_t close(uint16_t id)
    {
        Bytes b;
        w16(b, id);
        return query(fn_close, b).status;
    }
    Answer read(uint16_t id, uint32_t pos, uint16_t count)
    {
        Bytes b;
        w32(b, pos);
        w16(b, id);
        w16(b, count);
        return query(fn_read, b);
    }
    // Status, and the count written in `written`.
    uint16_t write(uint16_t id, uint32_t pos, const std::string& data, uint16_t* written = nullptr)
    {
        // No count is sent: the data runs to the end of the frame, so empty data leaves a payload
        // of just the 6 bytes of position and id.
        Bytes b;
        w32(b, pos);
        w16(b, id);
        put_text(b, data);
        Answer r = query(fn_write, b);
        // 0xFFFF marks a reply without the two-byte count, or no reply.
        if (written) *written = r.payload.size() == 2 ? r16(r.payload, 0) : 0xFFFF;
        return r.got ? r.status : 0xFFFF;
    }
    // As the DOS side judges a lock reply: an empty one is success.
    Answer lock(uint16_t id, const std::vector<std::pair<uint32_t, uint32_t>>& ranges, bool unlock = false)
    {
        Bytes b;
        // The range count precedes the id, and each range adds 8 bytes, so two ranges make a
        // payload of 20.
        w16(b, static_cast<uint16_t>(ranges.size()));
        w16(b, id);
        for (auto [start, len] : ranges) {
            w32(b, start);
            w32(b, len);
        }
        return query(unlock ? fn_unlock : fn_lock, b);
    }
    // The status word is not consulted; any payload at all counts as refusal.
    static bool lock_ok(const Answer& r) { return r.got && r.payload.empty(); }
    Answer seek_end(uint16_t id, int32_t offset)
    {
        Bytes b;
        // Converted to unsigned before the shift, so a negative offset travels as two's
        // complement: -2 goes out as FE FF FF FF.
        w16(b, static_cast<uint16_t>(static_cast<uint32_t>(offset)));
        w16(b, static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16));
        w16(b, id);
        return query(fn_seek_end, b);
    }
    static Found decode_found(const Answer& r)
    {
        Found f;
        f.status = r.got ? r.status : 0xFFFF;
        if (r.got && r.status == 0 && r.payload.size() == 24) {
            f.attr = r.payload[0];
            f.name.assign(r.payload.begin() + 1, r.payload.begin() + 12);
            f.time = r16(r.payload, 12);
            f.date = r16(r.payload, 14);
            f.size = r32(r.payload, 16);
            f.dir = r16(r.payload, 20);
            f.pos = r16(r.payload, 22);
        } else if (r.got && r.status == 0) {
            f.status = 0xFFFE;
        }
        return f;
    }
    Found find_first(uint8_t attr, const std::string& p)
    {
        Bytes b{attr};
        put_text(b, p);
        return decode_found(query(fn_findfirst, b));
    }
    // The client keeps no search state: position, attribute and template are sent again each time,
    // and only dir and pos of the previous entry matter. The template is the 11-byte FCB form, not
    // the path given to find_first().
    Found find_next(const Found& prev, uint8_t attr, const std::string& tmpl11)
    {
        Bytes b;
        w16(b, prev.dir);
        w16(b, prev.pos);
        b.push_back(attr);
        put_text(b, tmpl11);
        return decode_found(query(fn_findnext, b));
    }
    // Every name a search finds, in order (FCB form).
    std::vector<std::string> list(const std::string& dir_and_template, uint8_t attr, const std::string& tmpl11,
                                  std::vector<Found>* all = nullptr)
    {
        std::vector<std::string> names;
        Found f = find_first(attr, dir_and_template);
        // The guard ends the loop if a server never finishes the search.
        for (int guard = 0; f.status == 0 && guard < 100000; ++guard) {
            names.push_back(f.name);
            if (all) all->push_back(f);
            f = find_next(f, attr, tmpl11);
        }
        // Lets a test tell the server's own end-of-search status from a time-out (0xFFFF) or a
        // malformed entry (0xFFFE); 0 means the guard stopped the loop.
        last_find_status = f.status;
        return names;
    }

    uint8_t seq() const { return seq_; }
    // The next frame carries s + 1, because frame() increments first; setting 255 tests the wrap
    // to 0.
    void set_seq(uint8_t s) { seq_ = s; }
    Bytes last_raw;
    uint16_t last_find_status = 0;

private:
    uint16_t code_page_ = 0;
    Transport& t_;
    MacAddr me_;
    MacAddr server_;
    uint8_t drive_;
    bool checksum_;
    uint8_t seq_ = 0;
};

// The search template in FCB form that matches every name.
inline const std::string all11 = "???????????";

// "HELLO   TXT" from "HELLO.TXT".
inline std::string fcb(const std::string& dos)
{
    // Starts as 11 blanks, so short parts are padded; a base over 8 characters or an extension
    // over 3 is cut. The split is at the first dot, and letter case is kept.
    std::string out(11, ' ');
    size_t dot = dos.find('.');
    std::string base = dos.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : dos.substr(dot + 1);
    for (size_t i = 0; i < base.size() && i < 8; ++i) out[i] = base[i];
    for (size_t i = 0; i < ext.size() && i < 3; ++i) out[8 + i] = ext[i];
    return out;
}

// "HELLO.TXT" from "HELLO   TXT".
inline std::string dos_text(const std::string& fcb11)
{
    std::string base = fcb11.substr(0, 8), ext = fcb11.substr(8, 3);
    // For an all-blank part find_last_not_of returns npos, and adding 1 wraps to 0, so the whole
    // part is erased. An empty extension then drops the dot as well: "README" padded to 11 comes
    // back as "README".
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? base : base + "." + ext;
}

} // namespace test
