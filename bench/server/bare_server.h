// The reference the corvane benchmarks measure against: a bare loop over UDP
// loopback that does only what any server must for a read query (receive it,
// pread the bytes, send them back under the query's own header), in a
// thread of its own.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "wire/bytes.h"
#include "wire/frame.h"

inline sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Sends one query and waits up to timeout_ms for one datagram back.
inline bool exchange(int fd, const sockaddr_in& to, const std::vector<uint8_t>& q, std::vector<uint8_t>& r,
                     int timeout_ms = 1000)
{
    if (sendto(fd, q.data(), q.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    r.resize(2048);
    ssize_t n = recv(fd, r.data(), r.size(), 0);
    if (n < 0) return false;
    r.resize(static_cast<size_t>(n));
    return true;
}

class BareServer {
public:
    // Replies carry chunk bytes of the file at path from the query's
    // position on; receive_buffer, when not 0, is asked for the socket (as
    // corvane's link asks for one sized for its clients).
    BareServer(const std::string& path, uint16_t chunk, int receive_buffer = 0) : chunk_(chunk)
    {
        file_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        sock_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (receive_buffer != 0 &&
            setsockopt(sock_, SOL_SOCKET, SO_RCVBUFFORCE, &receive_buffer, sizeof receive_buffer) != 0)
            setsockopt(sock_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in a = loopback(0);
        bind(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~BareServer()
    {
        stop_ = true;
        sockaddr_in to = loopback(port);
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sendto(fd, "", 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(fd);
        thread_.join();
        close(sock_);
        close(file_);
    }
    BareServer(const BareServer&) = delete;
    BareServer& operator=(const BareServer&) = delete;

    uint16_t port = 0;
    std::thread& thread() { return thread_; }

private:
    void run()
    {
        uint8_t in[2048];
        uint8_t out[frame_max_len];
        while (!stop_) {
            sockaddr_storage from{};
            socklen_t flen = sizeof from;
            ssize_t n = recvfrom(sock_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &flen);
            if (n < static_cast<ssize_t>(frame_header_len + 8)) continue;
            memcpy(out, in, frame_header_len);
            uint32_t pos = le32(in + frm_payload);
            ssize_t got = pread(file_, out + frame_header_len, chunk_, pos);
            if (got < 0) got = 0;
            sendto(sock_, out, frame_header_len + static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from),
                   flen);
        }
    }
    uint16_t chunk_;
    int file_ = -1;
    int sock_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
