// A query stuck in a host call (a hung network mount) must not leave the
// other clients unanswered: the watchdog answers them "drive not ready"
// until it returns, runs and records nothing of what it answers, and gives
// the link back without losing a frame.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "fixture.h"
#include "server/cli.h"
#include "server/event_loop.h"
#include "server/lanes.h"
#include "server/link.h"
#include "server/watchdog.h"

using namespace test;
using corvane::EventLoop;
using corvane::LoopOptions;

namespace {

constexpr uint16_t not_ready = 0x15; // DOS "drive not ready"

// Lines the loop reports, taken from any thread.
struct EventLines {
    std::mutex mu;
    std::vector<std::string> lines;
    void add(const std::string& l)
    {
        std::lock_guard<std::mutex> lk(mu);
        lines.push_back(l);
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> lk(mu);
        return lines;
    }
    bool wait_for(size_t n, std::chrono::seconds bound)
    {
        auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            if (all().size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// A host call that hangs until the test lets it go (or, should the test
// fail first, for at most a safety bound).
struct Gate {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool opened = false;
    bool opened_once = false; // the hanging query came (once)
    void open()
    {
        if (!opened) release.set_value();
        opened = true;
    }
};

} // namespace

class Stall : public ServerTest {};

// Would catch a server whose every client waits as long as one query hangs
// in the host, a stand-in that runs or records what it refuses (the refused
// mkdir would exist, or its resend would come back from the replay cache
// without running), one that answers the stuck query's own resend with an
// error, and a hand-back that loses frames.
TEST_F(Stall, OthersAreAnsweredNotReadyWhileOneQueryHangsThenAllRunNormally)
{
    Gate gate;
    corvane::ServerOptions opt;
    opt.before_query = [&](const corvane::Query& q) {
        std::string path(q.payload, q.payload + q.payload_len);
        if (q.func != fn_mkdir || path != "\\SLOW" || gate.opened_once) return;
        gate.opened_once = true;
        gate.entered.set_value();
        gate.released.wait_for(std::chrono::seconds(20));
    };
    start(opt);
    std::string err;
    auto link = corvane::open_udp_link("127.0.0.1:0", err);
    ASSERT_TRUE(link) << err;
    uint16_t port = corvane::udp_link_port(*link);
    EventLines events;
    LoopOptions lo;
    lo.stall_limit = std::chrono::milliseconds(200);
    lo.events = [&](const std::string& l) { events.add(l); };
    EventLoop loop(*srv, *link, lo);
    std::thread server([&] { loop.run(); });

    std::unique_ptr<SocketTransport> ta(udp_transport(port, 10000)), tb(udp_transport(port, 5000));
    DosClient a(*ta, client_mac, server_mac, drive_c), b(*tb, client2_mac, server_mac, drive_c);
    std::future<uint16_t> slow = std::async(std::launch::async, [&] { return a.mkdir("\\SLOW"); });
    struct Finish {
        Gate& g;
        std::future<uint16_t>& slow;
        EventLoop& loop;
        std::thread& server;
        ~Finish()
        {
            g.open();
            if (slow.valid()) slow.wait();
            if (!server.joinable()) return;
            loop.request_stop();
            server.join();
        }
    } finish{gate, slow, loop, server};
    ASSERT_EQ(gate.entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // The other client is answered while the mkdir hangs (today it would
    // wait for the whole hang, past its own time-out).
    Bytes quick = b.frame(fn_mkdir, DosClient::path("\\QUICK"));
    Answer refused = b.send_frame(quick);
    ASSERT_TRUE(refused.got) << "no answer while another query hangs";
    EXPECT_EQ(refused.status, not_ready);
    EXPECT_TRUE(refused.payload.empty());
    EXPECT_FALSE(dir.exists("QUICK"));

    // The stuck query sent again (same client, same bytes) gets no error.
    std::unique_ptr<SocketTransport> ta2(udp_transport(port, 300));
    DosClient a2(*ta2, client_mac, server_mac, drive_c);
    Answer again = a2.send_frame(a2.frame(fn_mkdir, DosClient::path("\\SLOW")));
    EXPECT_FALSE(again.got) << "the running query's resend was answered " << again.status;

    gate.open();
    EXPECT_EQ(slow.get(), 0);
    EXPECT_TRUE(dir.exists("SLOW"));
    ASSERT_TRUE(events.wait_for(2, std::chrono::seconds(10)));

    // After the stall the refused query, sent again as the DOS side does,
    // runs; then both clients go on as before.
    Answer ran = b.send_frame(quick);
    ASSERT_TRUE(ran.got);
    EXPECT_EQ(ran.status, 0);
    EXPECT_TRUE(dir.exists("QUICK"));
    EXPECT_EQ(b.mkdir("\\QUICK2"), 0);
    EXPECT_EQ(a.mkdir("\\SLOW2"), 0);
    EXPECT_TRUE(dir.exists("QUICK2"));
    EXPECT_TRUE(dir.exists("SLOW2"));

    loop.request_stop();
    server.join();
    const auto& clients = srv->clients().all();
    // Each mkdir ran once: the refused one is not among them, the stuck one
    // was not run again for its resend.
    EXPECT_EQ(clients.at(client_mac).counters.queries, 2u);
    EXPECT_EQ(clients.at(client2_mac).counters.queries, 2u);
    EXPECT_EQ(clients.at(client2_mac).counters.replays, 0u);

    std::vector<std::string> lines = events.all();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("mkdir"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(mac_text(client_mac)), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("C: = " + dir.path), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("stall over"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("1 query answered"), std::string::npos) << lines[1];
}

namespace {

// A link driven by the test: what the watchdog receives, in which order
// against the loop's leaving, and what it sends.
class ScriptedLink : public corvane::Link {
public:
    int fd() const override { return -1; }
    bool receive(std::vector<uint8_t>&, corvane::Peer&) override { return false; }
    bool send(const uint8_t* f, size_t len, const corvane::Peer&) override
    {
        std::lock_guard<std::mutex> lk(mu);
        sent.emplace_back(f, f + len);
        cv.notify_all();
        return true;
    }
    size_t receive_many(std::vector<std::vector<uint8_t>>& frames, std::vector<corvane::Peer>&, size_t) override
    {
        std::unique_lock<std::mutex> lk(mu);
        if (!first.empty()) {
            for (size_t i = 0; i < first.size(); ++i) frames[i] = first[i];
            size_t n = first.size();
            first.clear();
            return n;
        }
        // The next receive waits for the loop to leave its batch, then
        // brings one frame.
        waiting = true;
        cv.notify_all();
        cv.wait(lk, [&] { return loop_left; });
        if (after.empty()) return 0;
        frames[0] = after;
        after.clear();
        return 1;
    }
    std::string describe() const override { return "scripted"; }

    std::mutex mu;
    std::condition_variable cv;
    std::vector<Bytes> first;
    Bytes after;
    bool waiting = false; // the watchdog is in receive_many
    bool loop_left = false;
    std::vector<Bytes> sent;
};

struct NoTransport : Transport {
    bool exchange(const Bytes&, Bytes&) override { return false; }
};

} // namespace

// Would catch a frame taken by the watchdog after the loop came back being
// refused instead of handed over, a resend of the stuck query or a
// discovery probe being answered with the error, and an error reply the DOS
// side would not accept (addresses, sequence number, checksum).
TEST(Watchdog, AnswersFromTheHeaderAloneAndHandsBackWhatCameLate)
{
    NoTransport none;
    DosClient stuck_client(none, client_mac, server_mac, drive_c);
    DosClient other(none, client2_mac, server_mac, drive_c);
    DosClient prober(none, {0x02, 0x33, 0, 0, 0, 3}, server_mac, drive_c);
    Bytes stuck = stuck_client.frame(fn_write, Bytes(7, 0));
    Bytes asked = other.frame(fn_getattr, DosClient::path("\\A.TXT"));
    Bytes probe = prober.frame(fn_diskinfo, {}, true);
    Bytes late = other.frame(fn_getattr, DosClient::path("\\B.TXT"));

    ScriptedLink link;
    link.first = {stuck, asked, probe};
    link.after = late;
    std::vector<std::vector<uint8_t>> loop_batch(64);
    loop_batch[0] = stuck;
    EventLines events;
    corvane::Watchdog w(link, loop_batch, std::chrono::milliseconds(50), [&](const std::string& l) { events.add(l); });
    corvane::StandInRules rules;
    rules.own_mac = server_mac;
    w.start(rules);

    w.enter(corvane::Clock::now());
    w.at(0);
    {
        std::unique_lock<std::mutex> lk(link.mu);
        ASSERT_TRUE(link.cv.wait_for(lk, std::chrono::seconds(10), [&] { return !link.sent.empty() && link.waiting; }));
    }
    ASSERT_TRUE(w.leave()) << "the watchdog did not say it held the link";
    {
        std::lock_guard<std::mutex> lk(link.mu);
        link.loop_left = true;
    }
    link.cv.notify_all();
    std::vector<std::vector<uint8_t>> frames(64);
    std::vector<corvane::Peer> from(64);
    ASSERT_EQ(w.take_back(frames, from), 1u);
    EXPECT_EQ(frames[0], late);
    w.stop();

    ASSERT_EQ(link.sent.size(), 1u) << "only the other client's query is answered";
    Answer a;
    ASSERT_TRUE(other.accept(link.sent[0], asked, a));
    EXPECT_EQ(a.status, not_ready);
    EXPECT_TRUE(a.payload.empty());
    EXPECT_EQ(w.refused(), 1u);
    ASSERT_EQ(events.all().size(), 2u);
    EXPECT_NE(events.all()[0].find("write"), std::string::npos) << events.all()[0];
}

// Would catch the batch mark and the hand-back going wrong without a stall:
// leaving a batch nobody took must not wait for the watchdog.
TEST(Watchdog, QuickBatchesAreLeftAlone)
{
    ScriptedLink link;
    std::vector<std::vector<uint8_t>> loop_batch(64);
    corvane::Watchdog w(link, loop_batch, std::chrono::milliseconds(50), {});
    w.start({});
    for (int i = 0; i < 1000; ++i) {
        w.enter(corvane::Clock::now());
        w.at(0);
        EXPECT_FALSE(w.leave());
    }
    w.stop();
    EXPECT_TRUE(link.sent.empty());
}

TEST(Watchdog, StallLimitOnTheCommandLine)
{
    corvane::CliConfig c;
    EXPECT_EQ(corvane::parse_cli({"--udp", "127.0.0.1:0", "C=/tmp"}, c), "");
    EXPECT_EQ(c.stall_ms, 1000u);
    corvane::CliConfig d;
    EXPECT_EQ(corvane::parse_cli({"--udp", "127.0.0.1:0", "--stall-ms=250", "C=/tmp"}, d), "");
    EXPECT_EQ(d.stall_ms, 250u);
    corvane::CliConfig e;
    EXPECT_EQ(corvane::parse_cli({"--udp", "127.0.0.1:0", "--stall-ms", "0", "C=/tmp"}, e), "");
    EXPECT_EQ(e.stall_ms, 0u);
    corvane::CliConfig f;
    EXPECT_NE(corvane::parse_cli({"--udp", "127.0.0.1:0", "--stall-ms", "soon", "C=/tmp"}, f).find("--stall-ms"),
              std::string::npos);
}

namespace {

// Shares served by lanes of their own behind one UDP link, as corvane runs
// them, with the loop on a thread of the test.
struct LaneRig {
    LaneRig(const std::vector<corvane::ShareSpec>& shares, corvane::ServerOptions opt, LoopOptions lo = {})
    {
        opt.own_mac = server_mac;
        std::string err;
        lanes = corvane::create_lanes(shares, opt, err);
        EXPECT_FALSE(lanes.servers.empty()) << err;
        link = corvane::open_udp_link("127.0.0.1:0", err);
        EXPECT_TRUE(link) << err;
        port = corvane::udp_link_port(*link);
        for (const auto& s : lanes.servers) servers.push_back(s.get());
        loop = std::make_unique<EventLoop>(servers, lanes.lane_of, *link, lo);
        thread = std::thread([this] { loop->run(); });
    }
    ~LaneRig() { stop(); }
    void stop()
    {
        if (!thread.joinable()) return;
        loop->request_stop();
        thread.join();
    }
    corvane::Server& server_of(char letter) { return *lanes.servers[lanes.lane_of[letter - 'A']]; }

    corvane::Lanes lanes;
    std::unique_ptr<corvane::Link> link;
    uint16_t port = 0;
    std::vector<corvane::Server*> servers;
    std::unique_ptr<EventLoop> loop;
    std::thread thread;
};

constexpr uint8_t drive_d = 3;

} // namespace

// Shares on one host tree keep one server (one table of open files, locks
// and sharing modes); disjoint ones get a server each.
TEST(Lanes, OverlappingSharesShareAServer)
{
    TempDir a, b;
    ::mkdir(a.at("SUB").c_str(), 0755);
    std::string err;
    corvane::ServerOptions opt;
    corvane::Lanes one = corvane::create_lanes({{'C', a.path, false}, {'D', a.path + "/SUB/", true}}, opt, err);
    ASSERT_EQ(one.servers.size(), 1u) << err;
    EXPECT_EQ(one.lane_of[2], 0);
    EXPECT_EQ(one.lane_of[3], 0);
    EXPECT_EQ(one.lane_of[4], -1);
    corvane::Lanes three = corvane::create_lanes(
        {{'C', a.path, false}, {'D', b.path, false}, {'E', a.path + "/SUB", false}, {'F', "/", true}}, opt, err);
    // "/" holds both: everything is one group.
    EXPECT_EQ(three.servers.size(), 1u);
    corvane::Lanes two =
        corvane::create_lanes({{'C', a.path, false}, {'D', b.path, false}, {'E', a.path + "/SUB", false}}, opt, err);
    ASSERT_EQ(two.servers.size(), 2u) << err;
    EXPECT_EQ(two.lane_of[2], two.lane_of[4]);
    EXPECT_NE(two.lane_of[2], two.lane_of[3]);
    // Errors are the single server's.
    corvane::Lanes bad = corvane::create_lanes({{'C', a.path, false}, {'c', b.path, false}}, opt, err);
    EXPECT_TRUE(bad.servers.empty());
    EXPECT_NE(err.find("given twice"), std::string::npos) << err;
}

// Would catch a server where one share stuck in the host (for as long as 20
// s: the hook holds it until the test lets go) stops the drives of other
// shares, a stand-in that runs or records what it refuses on the stuck
// share, one that answers the stuck query's own resend, and a lane that
// runs anything twice.
TEST(Lanes, OneShareStuckInTheHostLeavesTheOthersAnsweredAtOnce)
{
    TempDir c_dir, d_dir;
    Gate gate;
    corvane::ServerOptions opt;
    opt.before_query = [&](const corvane::Query& q) {
        std::string path(q.payload, q.payload + q.payload_len);
        if (q.drive != drive_c || q.func != fn_mkdir || path != "\\SLOW" || gate.opened_once) return;
        gate.opened_once = true;
        gate.entered.set_value();
        gate.released.wait_for(std::chrono::seconds(20));
    };
    EventLines events;
    LoopOptions lo;
    lo.stall_limit = std::chrono::milliseconds(200);
    lo.events = [&](const std::string& l) { events.add(l); };
    LaneRig rig({{'C', c_dir.path, false}, {'D', d_dir.path, false}}, opt, lo);
    ASSERT_EQ(rig.servers.size(), 2u);

    std::unique_ptr<SocketTransport> ta(udp_transport(rig.port, 25000)), tb(udp_transport(rig.port, 2000));
    DosClient a(*ta, client_mac, server_mac, drive_c);
    DosClient b_on_d(*tb, client2_mac, server_mac, drive_d);
    std::future<uint16_t> slow = std::async(std::launch::async, [&] { return a.mkdir("\\SLOW"); });
    struct Finish {
        Gate& g;
        std::future<uint16_t>& slow;
        LaneRig& rig;
        ~Finish()
        {
            g.open();
            if (slow.valid()) slow.wait();
            rig.stop();
        }
    } finish{gate, slow, rig};
    ASSERT_EQ(gate.entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // A query for C sent before the stall is declared waits behind the stuck
    // one; it is answered "not ready" then and never run later.
    std::unique_ptr<SocketTransport> tq(udp_transport(rig.port, 3000));
    DosClient queued(*tq, client2_mac, server_mac, drive_c);
    std::future<Answer> early = std::async(
        std::launch::async, [&] { return queued.send_frame(queued.frame(fn_mkdir, DosClient::path("\\EARLYQ"))); });

    // Drive D goes on as if nothing were stuck, before and after the stall
    // is declared: a whole file's life and a directory.
    auto use_d = [&](const std::string& name) {
        Opened o = b_on_d.create("\\" + name);
        ASSERT_EQ(o.status, 0) << name;
        EXPECT_EQ(b_on_d.write(o.id, 0, "data"), 0);
        EXPECT_EQ(b_on_d.close(o.id), 0);
        EXPECT_EQ(b_on_d.getattr("\\" + name).size, 4u);
        EXPECT_EQ(b_on_d.mkdir("\\DIR" + name.substr(0, 1)), 0);
    };
    use_d("EARLY.TXT");
    ASSERT_TRUE(events.wait_for(1, std::chrono::seconds(10))) << "no stall declared";
    use_d("LATE.TXT");
    Answer waited = early.get();
    ASSERT_TRUE(waited.got);
    EXPECT_EQ(waited.status, not_ready);

    // Drive C, the stuck share: another client's query is refused "not
    // ready" and not run; the stuck query's resend gets no answer.
    std::unique_ptr<SocketTransport> tc(udp_transport(rig.port, 2000));
    DosClient b_on_c(*tc, client2_mac, server_mac, drive_c);
    Bytes quick = b_on_c.frame(fn_mkdir, DosClient::path("\\QUICK"));
    Answer refused = b_on_c.send_frame(quick);
    ASSERT_TRUE(refused.got);
    EXPECT_EQ(refused.status, not_ready);
    EXPECT_FALSE(c_dir.exists("QUICK"));
    std::unique_ptr<SocketTransport> ta2(udp_transport(rig.port, 300));
    DosClient a2(*ta2, client_mac, server_mac, drive_c);
    EXPECT_FALSE(a2.send_frame(a2.frame(fn_mkdir, DosClient::path("\\SLOW"))).got);

    gate.open();
    EXPECT_EQ(slow.get(), 0);
    ASSERT_TRUE(events.wait_for(2, std::chrono::seconds(10)));
    // The refused query sent again runs now, once.
    Answer ran = b_on_c.send_frame(quick);
    ASSERT_TRUE(ran.got);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(b_on_c.send_frame(quick).status, 0); // a resend: from the replay cache
    EXPECT_TRUE(c_dir.exists("QUICK"));
    EXPECT_FALSE(c_dir.exists("EARLYQ"));
    EXPECT_TRUE(d_dir.exists("EARLY.TXT") && d_dir.exists("LATE.TXT") && d_dir.exists("DIRE") && d_dir.exists("DIRL"));

    rig.stop();
    const auto& on_c = rig.server_of('C').clients().all();
    EXPECT_EQ(on_c.at(client_mac).counters.queries, 1u) << "the stuck mkdir ran once";
    EXPECT_EQ(on_c.at(client2_mac).counters.queries, 1u) << "the refused mkdir was not run";
    EXPECT_EQ(on_c.at(client2_mac).counters.replays, 1u);
    EXPECT_EQ(rig.server_of('D').clients().all().at(client2_mac).counters.queries, 10u);
    std::vector<std::string> lines = events.all();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("mkdir"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("every other query for C:"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("stall over"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("2 queries answered"), std::string::npos) << lines[1];
}

// Each lane's server hears of a client's queries on the others: a file kept
// open on one drive while the client works on another is not closed as
// idle, and a discovery probe on one drive closes the files of the earlier
// installation on every drive.
TEST(Lanes, AClientIsOneClientAcrossLanes)
{
    TempDir c_dir, d_dir;
    d_dir.write("KEEP.TXT", "keep");
    corvane::ServerOptions opt;
    opt.idle_timeout = std::chrono::seconds(1);
    LaneRig rig({{'C', c_dir.path, false}, {'D', d_dir.path, false}}, opt);
    ASSERT_EQ(rig.servers.size(), 2u);
    std::unique_ptr<SocketTransport> tc(udp_transport(rig.port, 2000)), td(udp_transport(rig.port, 2000));
    DosClient on_c(*tc, client_mac, server_mac, drive_c), on_d(*td, client_mac, server_mac, drive_d);
    Opened kept = on_d.open("\\KEEP.TXT", 0);
    ASSERT_EQ(kept.status, 0);
    // Well past the idle time-out (the lanes look once a second), busy on C.
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(on_c.getattr("\\").status, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    Answer r = on_d.read(kept.id, 0, 4);
    EXPECT_EQ(r.status, 0) << "the file on D was closed as idle";
    EXPECT_EQ(std::string(r.payload.begin(), r.payload.end()), "keep");
    // Installed again: the probe asks for C:, the file on D goes too.
    ASSERT_TRUE(on_c.probe().got);
    EXPECT_NE(on_d.read(kept.id, 0, 4).status, 0) << "the earlier installation's file on D is still open";
    rig.stop();
    EXPECT_EQ(rig.server_of('D').open_file_count(), 0u);
}
