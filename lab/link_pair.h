// Two connected in-process link ends. Frames sent at one end are received at
// the other, in order and at once. A network with faults is a FaultyLink
// (lab/faulty_link.h) put in front of either end.
#pragma once
#include <deque>
#include <memory>

#include "lab/link.h"

class LinkPair {
public:
    LinkPair();

    Link& a() { return *a_; }
    Link& b() { return *b_; }

private:
    class End;

    std::deque<Frame> to_a_, to_b_;
    std::unique_ptr<Link> a_, b_;
};
