// The scripted stand-in server; see scripted_responder.h.
#include "lab/scripted_responder.h"

#include <cstdio>

// Matches arriving queries against a queue of expectations and sends back the replies they hold.
// Each step first ages the held replies, then logs and handles waiting queries, which may hold new
// ones. The returned reference stays usable for chaining until its expectation is popped.
Expectation& ScriptedResponder::expect(uint8_t func)
{
    queue_.emplace_back(func);
    return queue_.back();
}

Expectation& ScriptedResponder::expect_any()
{
    queue_.emplace_back(std::nullopt);
    return queue_.back();
}

void ScriptedResponder::step()
{
    std::vector<Held> waiting;
    for (auto& h : held_) {
        // Replies held during this step are first counted down in the next, so a delay of 1 goes
        // out one step later.
        if (--h.steps_left == 0)
            send(h.frame);
        else
            waiting.push_back(std::move(h));
    }
    held_ = std::move(waiting);
    Frame f;
    while (link_.receive(f)) {
        Query q{f};
        log_.push_back(q);
        handle(q);
    }
}

void ScriptedResponder::send_replies(const Query& q, const std::vector<Reply>& rs)
{
    for (const auto& r : rs) {
        if (r.delay_steps())
            held_.push_back(Held{r.delay_steps(), r.build(q, mac_)});
        else
            send(r.build(q, mac_));
    }
}

void ScriptedResponder::handle(const Query& q)
{
    char msg[96];
    if (queue_.empty()) {
        if (fallback_) return send_replies(q, fallback_(q));
        snprintf(msg, sizeof msg, "unexpected query: function %02Xh, sequence %u", q.func(), q.seq());
        problems_.push_back(msg);
        return;
    }
    Expectation& e = queue_.front();
    if (e.func_ && *e.func_ != q.func()) {
        snprintf(msg, sizeof msg, "expected function %02Xh, got %02Xh", *e.func_, q.func());
        problems_.push_back(msg);
        // A mismatch uses up the whole expectation, whatever its times count.
        queue_.pop_front();
        return;
    }
    // Copy what is needed before the expectation may be popped.
    auto check = e.check_;
    auto replies = e.replies_;
    if (e.answer_) {
        auto more = e.answer_(q);
        // Computed replies follow the fixed ones.
        replies.insert(replies.end(), more.begin(), more.end());
    }
    // May destroy e, so only the copies are used below.
    if (++e.taken_ >= e.times_) queue_.pop_front();
    if (check) check(q);
    send_replies(q, replies);
}
