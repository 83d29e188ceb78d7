// What every link can do frame by frame: the batch forms and the receive
// buffer, for links that have nothing better.
#include "server/link.h"

#include <sys/socket.h>

namespace corvane {

size_t Link::receive_many(std::vector<std::vector<uint8_t>>& frames, std::vector<Peer>& from, size_t max)
{
    size_t n = 0;
    while (n < max && receive(frames[n], from[n])) ++n;
    return n;
}

size_t Link::send_many(const std::vector<std::vector<uint8_t>>& frames, const std::vector<Peer>& to, size_t n)
{
    size_t sent = 0;
    for (size_t i = 0; i < n; ++i)
        if (send(frames[i].data(), frames[i].size(), to[i])) ++sent;
    return sent;
}

size_t Link::set_receive_buffer(size_t bytes)
{
    int want = bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(bytes);
    // The forced form passes the system's limit (with CAP_NET_ADMIN);
    // otherwise the kernel grants what the limit allows.
    if (setsockopt(fd(), SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof want) != 0)
        setsockopt(fd(), SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
    int got = 0;
    socklen_t len = sizeof got;
    if (getsockopt(fd(), SOL_SOCKET, SO_RCVBUF, &got, &len) != 0 || got < 0) return 0;
    return static_cast<size_t>(got);
}

} // namespace corvane
