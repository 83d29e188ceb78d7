/*
 * Turns what the kernel reports about network interfaces into message texts, without printing them
 * or changing an interface. A name is checked first by its length, then by a lookup, and the list
 * of existing names is gathered only when that lookup finds no such device. The warnings come
 * later, from requests on a socket the caller already has open.
 */
#include "server/interfaces.h"

#include <dirent.h>
#include <errno.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <string.h>
#include <sys/ioctl.h>

#include <algorithm>

namespace corvane {

std::vector<std::string> interface_names()
{
    std::vector<std::string> names;
    if (struct if_nameindex* list = if_nameindex()) {
        // An entry with index 0 ends the array. Each name is copied into a string, so freeing the
        // array afterwards is harmless.
        for (struct if_nameindex* i = list; i->if_index != 0; ++i) names.push_back(i->if_name);
        if_freenameindex(list);
    } else if (DIR* d = opendir("/sys/class/net")) {
        // if_nameindex() needs a netlink socket, which a sandbox may deny.
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string missing_interface(const std::string& name)
{
    // IFNAMSIZ counts the terminating zero: on Linux it is 16, so 15 characters pass.
    if (name.empty() || name.size() >= IFNAMSIZ)
        return "--iface: invalid interface name '" + name + "' (at most " + std::to_string(IFNAMSIZ - 1) +
            " characters)";
    // Only ENODEV counts as missing. A lookup that fails for another reason also returns "", so
    // the caller goes on.
    if (if_nametoindex(name.c_str()) != 0 || errno != ENODEV) return "";
    std::string list;
    for (const std::string& n : interface_names()) list += (list.empty() ? "" : ", ") + n;
    return "--iface " + name + ": no such network interface; this machine has " +
        (list.empty() ? std::string("none that corvane can see") : list) +
        " (ip link shows them; give the one on the DOS machines' Ethernet segment)";
}

std::vector<std::string> interface_warnings(int fd, const std::string& name)
{
    std::vector<std::string> out;
    ifreq ifr{};
    memcpy(ifr.ifr_name, name.c_str(), std::min(name.size(), sizeof ifr.ifr_name - 1));
    if (ioctl(fd, SIOCGIFHWADDR, &ifr) == 0) {
        MacAddr mac = mac_at(reinterpret_cast<const uint8_t*>(ifr.ifr_hwaddr.sa_data));
        // The type is tested first, so loopback, whose address is all zeros, gets this message.
        if (ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER)
            out.push_back("interface " + name +
                          " is no Ethernet interface: it carries no frames from DOS machines (use the Ethernet "
                          "interface of their segment, a bridge, a tap or a veth device)");
        else if (mac == MacAddr{})
            out.push_back("interface " + name +
                          " has no MAC address (00:00:00:00:00:00): clients cannot address corvane through it");
    }
    // The answers share a union, so the request is cleared and named again.
    ifr = ifreq{};
    memcpy(ifr.ifr_name, name.c_str(), std::min(name.size(), sizeof ifr.ifr_name - 1));
    if (ioctl(fd, SIOCGIFFLAGS, &ifr) == 0) {
        if (!(ifr.ifr_flags & IFF_UP))
            out.push_back("interface " + name + " is down: no frame reaches corvane until it is up (ip link set " +
                          name + " up)");
        else if (!(ifr.ifr_flags & IFF_RUNNING))
            out.push_back("interface " + name + " has no carrier (no cable, or the other end is off): corvane " +
                          "serves as soon as the link comes up");
    }
    return out;
}

} // namespace corvane
