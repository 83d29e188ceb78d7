// What corvane says about the network interface of --iface: the machine's
// interfaces when the one named does not exist, and the states in which it
// carries no frame for corvane (down, no carrier, no Ethernet address).
#pragma once
#include <string>
#include <vector>

#include "net/mac.h"

namespace corvane {

// The machine's interface names (of corvane's network namespace), sorted.
std::vector<std::string> interface_names();

// Empty when the interface exists, else the message for it, which lists
// the interfaces there are.
std::string missing_interface(const std::string& name);

// One text per reason the open interface will not carry clients' frames;
// fd is a socket (the link's) to ask the kernel through.
std::vector<std::string> interface_warnings(int fd, const std::string& name);

} // namespace corvane
