// Per-client behaviour: the replay cache, locks between two clients, the
// bounded open-file table, starting over with a discovery probe, and the
// idle expiry.
#include <set>

#include "fixture.h"

using namespace test;
using namespace corvane;

namespace {

class Sessions : public ServerTest {};

TEST_F(Sessions, RepeatedQueryIsAnsweredWithoutRunningAgain)
{
    struct Case {
        const char* what;
        uint8_t func;
        Bytes payload;
        std::function<void()> check; // the effect must have happened once
    };
    dir.write("DEL.TXT", "d");
    dir.write("REN.TXT", "r");
    Bytes rename_payload{8};
    put_text(rename_payload, "\\REN.TXT\\NEW.TXT");
    std::vector<Case> cases;
    cases.push_back({"mkdir", fn_mkdir, DosClient::path("\\MADE"), [&] { EXPECT_TRUE(dir.exists("MADE")); }});
    cases.push_back({"delete", fn_delete, DosClient::path("\\DEL.TXT"), [&] { EXPECT_FALSE(dir.exists("DEL.TXT")); }});
    cases.push_back({"rename", fn_rename, rename_payload, [&] { EXPECT_TRUE(dir.exists("NEW.TXT")); }});
    for (Case& k : cases) {
        Bytes f = c->frame(k.func, k.payload);
        Answer first = c->send_frame(f);
        Bytes first_raw = c->last_raw;
        ASSERT_TRUE(first.got) << k.what;
        EXPECT_EQ(first.status, 0) << k.what;
        Answer again = c->send_frame(f); // a retransmission after a lost reply
        EXPECT_EQ(c->last_raw, first_raw) << k.what;
        EXPECT_EQ(again.status, 0) << k.what; // not "already exists" / "not found"
        k.check();
    }
    // A write repeated: the data lands once, the file does not grow.
    Opened o = c->open("\\NEW.TXT", 2);
    Bytes w;
    w32(w, 1);
    w16(w, o.id);
    put_text(w, "XY");
    Bytes f = c->frame(fn_write, w);
    c->send_frame(f);
    c->send_frame(f);
    EXPECT_EQ(dir.read("NEW.TXT"), "rXY");
    // The same sequence number with other bytes is a new query.
    Bytes g = c->frame(fn_mkdir, DosClient::path("\\MADE2"));
    c->set_seq(static_cast<uint8_t>(c->seq() - 1));
    Bytes h = c->frame(fn_mkdir, DosClient::path("\\MADE3"));
    EXPECT_EQ(g[57], h[57]);
    c->send_frame(g);
    c->send_frame(h);
    EXPECT_TRUE(dir.exists("MADE2"));
    EXPECT_TRUE(dir.exists("MADE3"));
    // Long after the reply, the same bytes come from a client that started
    // over and counts from 1 again: the query runs.
    Bytes late = c->frame(fn_mkdir, DosClient::path("\\LATE"));
    c->send_frame(late);
    ASSERT_EQ(rmdir(dir.at("LATE").c_str()), 0);
    link->now += std::chrono::minutes(1);
    c->send_frame(late);
    EXPECT_TRUE(dir.exists("LATE"));
}

TEST_F(Sessions, ConflictingLocksBetweenTwoClients)
{
    dir.write("DB.DAT", std::string(100, '.'));
    auto b = other_client();
    Opened oa = c->open("\\DB.DAT", 0x42);
    Opened ob = b->open("\\DB.DAT", 0x42);
    ASSERT_EQ(oa.status, 0);
    ASSERT_EQ(ob.status, 0);
    EXPECT_TRUE(DosClient::lock_ok(c->lock(oa.id, {{10, 10}})));
    Answer refused = b->lock(ob.id, {{15, 10}});
    EXPECT_FALSE(DosClient::lock_ok(refused)); // the DOS side sees a payload: failure
    EXPECT_EQ(refused.status, err_lock_violation);
    EXPECT_TRUE(DosClient::lock_ok(b->lock(ob.id, {{20, 5}}))); // adjacent, no overlap
    // All or nothing: one bad range keeps the good one from being locked.
    EXPECT_FALSE(DosClient::lock_ok(b->lock(ob.id, {{50, 5}, {12, 1}})));
    EXPECT_TRUE(DosClient::lock_ok(c->lock(oa.id, {{50, 5}})));
    // The locked region is closed to the other client's reads and writes.
    EXPECT_EQ(b->read(ob.id, 12, 4).status, err_lock_violation);
    EXPECT_EQ(b->write(ob.id, 12, "zz"), err_lock_violation);
    EXPECT_EQ(c->read(oa.id, 12, 4).status, 0);
    EXPECT_EQ(b->read(ob.id, 0, 10).status, 0);
    // Only the owner unlocks, and only what it locked.
    EXPECT_FALSE(DosClient::lock_ok(b->lock(ob.id, {{10, 10}}, true)));
    EXPECT_FALSE(DosClient::lock_ok(c->lock(oa.id, {{10, 5}}, true)));
    EXPECT_TRUE(DosClient::lock_ok(c->lock(oa.id, {{10, 10}}, true)));
    EXPECT_EQ(b->write(ob.id, 12, "zz"), 0);
    // Closing a file drops its locks.
    EXPECT_EQ(c->close(oa.id), 0);
    EXPECT_TRUE(DosClient::lock_ok(b->lock(ob.id, {{50, 5}})));
    EXPECT_TRUE(DosClient::lock_ok(b->lock(ob.id, {}))); // no ranges: nothing to do
}

TEST_F(Sessions, OpenFileTableIsBoundedAndIdsAreNotReused)
{
    ServerOptions opt;
    opt.max_open_files = 4;
    start(opt);
    dir.write("F.TXT", "f");
    std::set<uint16_t> ids;
    std::vector<uint16_t> open_ids;
    for (int i = 0; i < 4; ++i) {
        Opened o = c->open("\\F.TXT", 0x40);
        ASSERT_EQ(o.status, 0);
        EXPECT_TRUE(ids.insert(o.id).second);
        open_ids.push_back(o.id);
    }
    EXPECT_EQ(c->open("\\F.TXT", 0x40).status, err_too_many_open);
    // Closing one makes room; the new id is none of the ids still open.
    EXPECT_EQ(c->close(open_ids[1]), 0);
    Opened o = c->open("\\F.TXT", 0x40);
    ASSERT_EQ(o.status, 0);
    for (size_t i = 0; i < open_ids.size(); ++i)
        if (i != 1) { EXPECT_NE(o.id, open_ids[i]); }
}

TEST_F(Sessions, DiscoveryProbeClosesTheClientsFiles)
{
    dir.write("F.TXT", "f");
    auto b = other_client();
    Opened mine = c->open("\\F.TXT", 0x40);
    Opened theirs = b->open("\\F.TXT", 0x40);
    EXPECT_TRUE(DosClient::lock_ok(c->lock(mine.id, {{0, 1}})));
    Answer probe = c->probe();
    ASSERT_TRUE(probe.got);
    EXPECT_EQ(probe.payload.size(), 6u);
    EXPECT_EQ(c->read(mine.id, 0, 1).status, err_invalid_handle);
    EXPECT_EQ(b->read(theirs.id, 0, 1).status, 0); // other clients keep theirs
    EXPECT_EQ(srv->lock_count(), 0u);
}

TEST_F(Sessions, IdleClientsLoseTheirFiles)
{
    ServerOptions opt;
    opt.idle_timeout = std::chrono::seconds(60);
    start(opt);
    dir.write("F.TXT", "f");
    auto b = other_client();
    Opened idle = c->open("\\F.TXT", 0x40);
    link->now += std::chrono::seconds(50);
    Opened busy = b->open("\\F.TXT", 0x40);
    link->now += std::chrono::seconds(20); // c silent for 70 s, b for 20 s
    srv->expire_idle(link->now);
    EXPECT_EQ(srv->open_file_count(), 1u);
    EXPECT_EQ(c->read(idle.id, 0, 1).status, err_invalid_handle);
    EXPECT_EQ(b->read(busy.id, 0, 1).status, 0);
}

TEST_F(Sessions, LogSaysWhenClientsAppearStartOverAndGo)
{
    ServerOptions opt;
    opt.idle_timeout = std::chrono::seconds(60);
    start(opt);
    std::vector<std::string> log;
    srv->set_log([&](const std::string& line) { log.push_back(line); });
    dir.write("F.TXT", "f");
    const std::string mac = "02:11:22:33:44:55";
    c->open("\\F.TXT", 0x40);
    c->open("\\F.TXT", 0x40);
    ASSERT_EQ(log, std::vector<std::string>{"client " + mac + " appeared"});
    ASSERT_TRUE(c->probe().got); // restarted with two files open
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "client " + mac + " started over; closed its 2 open file(s)");
    c->open("\\F.TXT", 0x40);
    link->now += std::chrono::seconds(70);
    srv->expire_idle(link->now);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], "client " + mac + " gone: silent for 70 s; closed 1 open file(s)");
    srv->expire_idle(link->now + std::chrono::seconds(70)); // said once
    EXPECT_EQ(log.size(), 3u);
    c->open("\\F.TXT", 0x40);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3], "client " + mac + " appeared");
}

// One client cannot take every open-file slot: it stops at its share, and the
// last slots stay for clients that hold few files.
TEST_F(Sessions, OneClientCannotTakeEveryOpenFileSlot)
{
    ServerOptions opt;
    opt.max_open_files = 256;
    start(opt);
    dir.write("F.TXT", "f");
    int granted = 0;
    for (int i = 0; i < 300 && c->open("\\F.TXT", 0x40).status == 0; ++i) ++granted;
    EXPECT_EQ(granted, 32);
    EXPECT_EQ(c->open("\\F.TXT", 0x40).status, err_too_many_open);
    // Six more heavy clients fill the table up to its last eighth ...
    std::vector<std::unique_ptr<DosClient>> heavy;
    for (uint8_t k = 0; k < 6; ++k) {
        heavy.push_back(other_client({0x02, 0x33, 0, 0, 0, k}));
        for (int i = 0; i < 32; ++i) ASSERT_EQ(heavy.back()->open("\\F.TXT", 0x40).status, 0) << int(k);
    }
    // ... which a client holding many files may not use, a new one may.
    auto heavy8 = other_client({0x02, 0x44, 0, 0, 0, 8});
    for (int i = 0; i < 4; ++i) ASSERT_EQ(heavy8->open("\\F.TXT", 0x40).status, 0);
    EXPECT_EQ(heavy8->open("\\F.TXT", 0x40).status, err_too_many_open);
    auto light = other_client();
    EXPECT_EQ(light->open("\\F.TXT", 0x40).status, 0);
}

// A client whose sequence numbers begin again without a probe (a new
// installation given the server's address) gets its slots back from the
// files of its earlier life; a client that merely wrapped around, or that
// goes on using its files, keeps them.
TEST_F(Sessions, ClientThatStartsOverGetsItsSlotsBackButLiveFilesStay)
{
    dir.write("F.TXT", "f");
    std::vector<uint16_t> old_ids;
    for (int i = 0; i < 32; ++i) { // its share of 256 slots
        Opened o = c->open("\\F.TXT", 0x40);
        ASSERT_EQ(o.status, 0);
        old_ids.push_back(o.id);
    }
    EXPECT_EQ(c->open("\\F.TXT", 0x40).status, err_too_many_open);
    // 300 more queries wrap the sequence number through 0: nothing changes.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(c->getattr("\\F.TXT").status, 0);
    EXPECT_EQ(c->open("\\F.TXT", 0x40).status, err_too_many_open);
    EXPECT_EQ(c->read(old_ids[0], 0, 1).status, 0);
    // Reboot: the first query after installation carries 1 again.
    c->set_seq(100);
    ASSERT_EQ(c->getattr("\\F.TXT").status, 0);
    c->set_seq(0);
    ASSERT_EQ(c->getattr("\\F.TXT").status, 0);
    // This one turns out to be in use after all: it stays open.
    EXPECT_EQ(c->read(old_ids[5], 0, 1).status, 0);
    for (int i = 0; i < 31; ++i) ASSERT_EQ(c->open("\\F.TXT", 0x40).status, 0) << i;
    EXPECT_EQ(srv->open_file_count(), 32u);
    EXPECT_EQ(c->read(old_ids[5], 0, 1).status, 0);
    EXPECT_EQ(c->read(old_ids[0], 0, 1).status, err_invalid_handle);
}

// With every client record taken by a client holding files, a new client is
// still answered; once a record can be given up, the newcomer is served.
TEST_F(Sessions, NewClientIsAnsweredWhenTheClientTableIsFull)
{
    ServerOptions opt;
    opt.max_clients = 4;
    start(opt);
    dir.write("F.TXT", "f");
    std::vector<std::unique_ptr<DosClient>> known;
    std::vector<uint16_t> ids;
    for (uint8_t k = 0; k < 4; ++k) {
        known.push_back(other_client({0x02, 0x33, 0, 0, 0, k}));
        Opened o = known.back()->open("\\F.TXT", 0x40);
        ASSERT_EQ(o.status, 0);
        ids.push_back(o.id);
        link->now += std::chrono::seconds(1);
    }
    auto fresh = other_client({0x02, 0x55, 0, 0, 0, 1});
    Answer probe = fresh->probe();
    ASSERT_TRUE(probe.got);
    EXPECT_EQ(probe.status, err_request_not_accepted);
    Answer q = fresh->diskinfo();
    ASSERT_TRUE(q.got);
    EXPECT_EQ(q.status, err_request_not_accepted);
    for (size_t k = 0; k < known.size(); ++k) EXPECT_EQ(known[k]->read(ids[k], 0, 1).status, 0);
    // One client closes its file: it is the one that makes room.
    EXPECT_EQ(known[2]->close(ids[2]), 0);
    probe = fresh->probe();
    ASSERT_TRUE(probe.got);
    EXPECT_EQ(probe.payload.size(), 6u);
    for (size_t k : {0, 1, 3}) EXPECT_EQ(known[k]->read(ids[k], 0, 1).status, 0);
}

// Lock ranges are bounded per client and per file, with "sharing buffer
// exceeded" (24h) beyond either bound; other clients are not held back by
// one client's locks.
TEST_F(Sessions, LockRangesAreBoundedPerClientAndPerFile)
{
    dir.write("DB.DAT", "");
    uint32_t next_start = 0;
    auto lock_128 = [&](DosClient& k, uint16_t id) {
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        for (int i = 0; i < 128; ++i, next_start += 2) ranges.push_back({next_start, 1});
        return k.lock(id, ranges);
    };
    std::vector<std::unique_ptr<DosClient>> clients;
    std::vector<uint16_t> ids;
    for (uint8_t k = 0; k < 5; ++k) {
        clients.push_back(other_client({0x02, 0x33, 0, 0, 0, k}));
        Opened o = clients.back()->open("\\DB.DAT", 0x42);
        ASSERT_EQ(o.status, 0);
        ids.push_back(o.id);
        int granted = 0;
        for (int q = 0; q < 9; ++q) {
            Answer a = lock_128(*clients.back(), o.id);
            if (!DosClient::lock_ok(a)) {
                ASSERT_TRUE(a.got);
                EXPECT_EQ(a.status, err_sharing_buffer_exceeded);
                ASSERT_EQ(a.payload.size(), 2u);
                EXPECT_EQ(r16(a.payload, 0), err_sharing_buffer_exceeded);
                break;
            }
            ++granted;
        }
        // 1024 ranges per client, 4096 per file: the fifth client gets none.
        EXPECT_EQ(granted, k < 4 ? 8 : 0) << int(k);
    }
    EXPECT_EQ(srv->lock_count(), 4096u);
    // A refused query locks nothing; closing a file gives its ranges back.
    EXPECT_EQ(clients[3]->close(ids[3]), 0);
    EXPECT_EQ(srv->lock_count(), 3072u);
    EXPECT_TRUE(DosClient::lock_ok(lock_128(*clients[4], ids[4])));
}

} // namespace
