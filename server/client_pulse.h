// What each server must know of a client from all of its queries when the
// drives are served by several servers on threads of their own (one per
// group of shares, so that a share stuck in the host stops only itself):
// when the client was last heard from on any drive, so that files it keeps
// open on a drive it is not using are not closed as idle; and how often it
// started over (a discovery probe, or sequence numbers beginning again), so
// that every drive closes or marks the files of an earlier installation,
// not only the drive the probe asked for.
//
// The loop records each query as it arrives, before a server runs it; the
// servers read it from their own threads.
#pragma once
#include <chrono>
#include <mutex>
#include <stdint.h>
#include <unordered_map>

#include "net/mac.h"

namespace corvane {

class ClientPulse {
public:
    struct Beat {
        std::chrono::steady_clock::time_point heard{};
        uint32_t probes = 0;   // discovery probes: its files are closed
        uint32_t restarts = 0; // sequence numbers began again: its files are marked stale
    };

    // `capacity`: clients recorded at most; a new one beyond it is recorded
    // only once a client silent for `forget_after` can make room.
    ClientPulse(size_t capacity, std::chrono::steady_clock::duration forget_after)
        : capacity_(capacity), forget_after_(forget_after)
    {
    }
    // One query, in arrival order (resends included).
    void heard(const MacAddr& mac, uint8_t seq, bool probe, std::chrono::steady_clock::time_point now);
    // What is known of a client (all zero when nothing).
    Beat beat(const MacAddr& mac) const;

private:
    struct Entry {
        Beat beat;
        bool seq_seen = false;
        uint8_t last_seq = 0;
    };
    size_t capacity_;
    std::chrono::steady_clock::duration forget_after_;
    mutable std::mutex mu_;
    std::unordered_map<MacAddr, Entry, MacHash> clients_;
};

// Sequence numbers that began again: a new query numbered 1 after one in the
// range a long-running client passes through (not the wrap from 255).
bool sequence_began_again(bool seen, uint8_t last_seq, uint8_t seq);

} // namespace corvane
