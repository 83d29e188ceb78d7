// The lab session; see session.h.
#include "lab/shell/session.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

namespace {
// With a remote server the lab sleeps on the socket once the program has
// polled this often without a frame arriving while a reply is outstanding.
constexpr uint32_t quiet_polls_before_sleep = 8;
// Longest single sleep, so the tick byte never lags far behind.
constexpr uint64_t max_sleep_us = 5000;
// With simulated time: how long a frame on the wire may take to be answered
// before the lab counts it as lost.
constexpr int in_flight_wait_ms = 1000;

uint64_t frames_arrived(const PacketDriver& pd)
{
    const PdCounters& c = pd.counters();
    return c.received + c.refused + c.unclaimed;
}
} // namespace

Session::Session(const SessionOptions& o) : dos(machine, o.dos), files(dos), o_(o) {}

Session::~Session() { machine.on_poll = nullptr; }

std::unique_ptr<Session> Session::open(const SessionOptions& o, std::string& error)
{
    std::unique_ptr<Session> s(new Session(o));
    if (!s->connect(error)) return nullptr;
    return s;
}

bool Session::connect(std::string& error)
{
    const bool wall = o_.server != ServerKind::embedded && !o_.sim_time;
    clock_ = std::make_unique<LabClock>(machine, wall ? LabClock::Kind::wall : LabClock::Kind::stepped,
                                        wall ? o_.tick_ms : bios_tick_ms);
    Link* inner = nullptr;
    MacAddr client = o_.client_mac.value_or(lab_default_client_mac);
    if (o_.server == ServerKind::embedded) {
        embedded_ = EmbeddedServer::create(o_.shares, o_.server_mac, error);
        if (!embedded_) return false;
        if (o_.trace) embedded_->server().set_trace([](const std::string& l) { fprintf(stderr, "%s\n", l.c_str()); });
        inner = &embedded_->client_end();
    } else {
        remote_ = o_.server == ServerKind::udp ? open_udp_client(o_.server_addr, error)
                                               : open_iface_client(o_.server_addr, error);
        if (!remote_) return false;
        if (!o_.client_mac && remote_->hw_mac()) client = *remote_->hw_mac();
        inner = remote_.get();
    }
    faulty_ = std::make_unique<FaultyLink>(*inner, o_.faults, [this] { return clock_->now_us(); });
    pd_ = std::make_unique<PacketDriver>(machine, *faulty_, o_.pd_int, client);
    machine.on_poll = [this](Machine&) { poll(); };
    return true;
}

std::string Session::server_text() const
{
    if (embedded_) return "corvane in this process";
    return remote_->describe();
}

void Session::poll()
{
    if (remote_ && clock_->kind() == LabClock::Kind::stepped)
        wait_in_flight();
    else
        clock_->advance();
    if (embedded_) embedded_->step();
    faulty_->pump();
    pd_->poll();
    uint64_t seen = frames_arrived(*pd_);
    if (seen != frames_seen_) {
        frames_seen_ = seen;
        quiet_polls_ = 0;
        return;
    }
    if (remote_ && clock_->kind() == LabClock::Kind::wall && faulty_->awaiting_reply() &&
        ++quiet_polls_ >= quiet_polls_before_sleep)
        wait_for_frames();
}

// Sleeps until a frame can arrive, a held frame falls due or the next tick,
// whichever comes first.
void Session::wait_for_frames()
{
    uint64_t now = clock_->now_us();
    uint64_t wake = std::min(clock_->next_tick_us(), faulty_->next_due());
    if (wake <= now) return;
    uint64_t us = std::min(wake - now, max_sleep_us);
    pollfd p{remote_->fd(), POLLIN, 0};
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
    ppoll(&p, 1, &ts, nullptr);
}

// Simulated time: while a frame is on the wire the lab waits for the answer
// and time stands still; otherwise time takes its step.
void Session::wait_in_flight()
{
    faulty_->pump();
    if (!faulty_->in_flight()) {
        clock_->advance();
        return;
    }
    pollfd p{remote_->fd(), POLLIN, 0};
    if (::poll(&p, 1, in_flight_wait_ms) <= 0) faulty_->give_up_in_flight();
}
