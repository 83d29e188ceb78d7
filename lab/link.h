// A link carries whole Ethernet frames between the lab PC's packet driver and
// a server: in-process pairs for tests, UDP datagrams and raw sockets for
// real peers. A frame is the bytes from the destination address on, without
// the frame check sequence.
#pragma once
#include <cstdint>
#include <vector>

#include "net/mac.h"

using Frame = std::vector<uint8_t>;

class Link {
public:
    virtual ~Link() = default;
    // Hands a frame to the link; a link may lose it.
    virtual void send(const Frame& f) = 0;
    // Takes the next frame that has arrived, if any; never blocks.
    virtual bool receive(Frame& f) = 0;
};
