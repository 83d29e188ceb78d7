// A stand-in server for tests: it receives each query frame on its link end,
// hands it to the next expectation in its queue, which checks the bytes and
// answers with the replies the test chose (none, one, or several frames, any
// of them wrong on purpose). Every query is logged; a query that finds no
// expectation, or the wrong function code, is recorded as a problem instead
// of being answered, so a test can end with EXPECT_TRUE(r.problems().empty()).
//
//   server.expect(fn_diskinfo).reply(Reply::ok({1, 0, 2, 0, 3, 0}));
//   server.expect(fn_read)
//       .check([](const Query& q) { EXPECT_EQ(q.payload().size(), 8u); })
//       .reply(Reply::ok().seq_offset(1))   // discarded by the client...
//       .reply(Reply::ok(data));            // ...then the right answer
//   server.expect(fn_close).times(5);       // five sends, never answered
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lab/link.h"
#include "lab/query_view.h"
#include "lab/reply_builder.h"

class Expectation {
public:
    explicit Expectation(std::optional<uint8_t> func) : func_(func) {}

    // Runs on each query this expectation takes (gtest assertions welcome).
    // clang-format off
    Expectation& check(std::function<void(const Query&)> f) { check_ = std::move(f); return *this; }
    // A reply frame sent back for each query taken; several go out in order.
    Expectation& reply(Reply r) { replies_.push_back(std::move(r)); return *this; }
    // Replies computed from the query.
    Expectation& answer(std::function<std::vector<Reply>(const Query&)> f) { answer_ = std::move(f); return *this; }
    // How many consecutive queries this expectation takes (default 1).
    Expectation& times(int n) { times_ = n; return *this; }
    // clang-format on

private:
    friend class ScriptedResponder;
    std::optional<uint8_t> func_;
    std::function<void(const Query&)> check_;
    std::vector<Reply> replies_;
    std::function<std::vector<Reply>(const Query&)> answer_;
    int times_ = 1;
    int taken_ = 0;
};

class ScriptedResponder {
public:
    ScriptedResponder(Link& link, MacAddr mac) : link_(link), mac_(mac) {}

    // clang-format off
    const MacAddr& mac() const { return mac_; }
    void set_mac(const MacAddr& m) { mac_ = m; }
    // clang-format on

    // Queues an expectation for the next query with this function code.
    Expectation& expect(uint8_t func);
    // ... or for the next query whatever its function.
    Expectation& expect_any();
    // Answers queries when the queue is empty (instead of a problem).
    // clang-format off
    void set_fallback(std::function<std::vector<Reply>(const Query&)> f) { fallback_ = std::move(f); }
    // clang-format on

    // Sends the delayed replies that are due, then takes every frame waiting
    // on the link. Call from Machine::on_poll.
    void step();
    // Sends a frame of the test's own at once.
    // clang-format off
    void send(const Frame& f) { link_.send(f); ++frames_sent_; }
    // clang-format on

    // clang-format off
    const std::vector<Query>& queries() const { return log_; }
    const std::vector<std::string>& problems() const { return problems_; }
    // Expectations not yet fully used.
    size_t pending() const { return queue_.size(); }
    uint64_t frames_sent() const { return frames_sent_; }
    void clear_log() { log_.clear(); }
    // clang-format on

private:
    void handle(const Query& q);
    void send_replies(const Query& q, const std::vector<Reply>& rs);

    Link& link_;
    MacAddr mac_;
    struct Held {
        uint32_t steps_left;
        Frame frame;
    };
    std::deque<Expectation> queue_;
    std::vector<Held> held_;
    std::function<std::vector<Reply>(const Query&)> fallback_;
    std::vector<Query> log_;
    std::vector<std::string> problems_;
    uint64_t frames_sent_ = 0;
};
