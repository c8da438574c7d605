/*
 * Works out whether the machine has a usable network by reading the kernel's tables over netlink,
 * and repeats that when the kernel signals a change. Two kinds of socket are used: a long-lived
 * one bound to the change groups, which only wakes the loop, and a short-lived one that
 * currentPath opens for its dumps, so notices never mix with replies. A wake-up goes through
 * changed, which arms a timer, to report, which reads the tables and calls the callback.
 */
#include "platform/network_path_monitor.h"

#include "platform/log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <map>
#include <net/if.h>
#include <set>
#include <sys/socket.h>
#include <sys/time.h>
#include <system_error>
#include <unistd.h>

namespace tolvex {

namespace {

// Changes come in bursts (a link, its addresses, its routes): wait this long after the first one.
constexpr auto settleTime = std::chrono::milliseconds(50);

// Closes the socket on each way out of currentPath. It cannot be copied, since two owners would
// close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// What the dumps gather. Links and addresses arrive in separate replies and are joined afterwards
// by interface index.
struct Tables {
    struct Link {
        std::string name;
        bool usable = false;
    };
    std::map<int, Link> links;
    std::set<int> globalAddress;
    bool defaultRoute = false;
};

void readLink(const nlmsghdr* header, Tables& tables) {
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    Tables::Link link;
    const unsigned flags = info->ifi_flags;
    // IFF_UP says the interface is switched on, IFF_RUNNING that it is operational. A network card
    // with its cable pulled is typically up but not running, and so does not count.
    link.usable = (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0 && (flags & IFF_LOOPBACK) == 0;
    int length = static_cast<int>(IFLA_PAYLOAD(header));
    for (const rtattr* attribute = IFLA_RTA(info); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == IFLA_IFNAME) {
            const auto* text = static_cast<const char*>(RTA_DATA(attribute));
            // The length is bounded by the attribute's payload, and the terminating zero is left
            // out of the name.
            link.name.assign(text, strnlen(text, RTA_PAYLOAD(attribute)));
        }
    }
    tables.links[info->ifi_index] = std::move(link);
}

void readAddress(const nlmsghdr* header, Tables& tables) {
    const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
    // Link-local addresses such as those in fe80::/10 have a narrower scope and are passed over,
    // because they do not reach beyond the local link.
    if (info->ifa_scope == RT_SCOPE_UNIVERSE) {
        tables.globalAddress.insert(static_cast<int>(info->ifa_index));
    }
}

void readRoute(const nlmsghdr* header, Tables& tables) {
    const auto* info = static_cast<const rtmsg*>(NLMSG_DATA(header));
    // The header's table field has only eight bits; when the RTA_TABLE attribute is present, its
    // full 32-bit number takes precedence.
    unsigned table = info->rtm_table;
    int length = static_cast<int>(RTM_PAYLOAD(header));
    for (const rtattr* attribute = RTM_RTA(info); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_TABLE && RTA_PAYLOAD(attribute) >= sizeof(unsigned)) {
            std::memcpy(&table, RTA_DATA(attribute), sizeof table);
        }
    }
    // A destination prefix of length 0 matches each address, which is what makes a route the
    // default. Routes in other tables, or of types such as unreachable, do not count. IPv4 and
    // IPv6 set the same flag, so either is enough.
    if (info->rtm_dst_len == 0 && info->rtm_type == RTN_UNICAST && table == RT_TABLE_MAIN) {
        tables.defaultRoute = true;
    }
}

// One dump request answered in full; false when the kernel could not be asked or answered an error.
bool dump(int fd, std::uint16_t type, unsigned char family, Tables& tables) {
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = type;
    request.body.rtgen_family = family;
    if (send(fd, &request, request.header.nlmsg_len, 0) < 0) {
        return false;
    }
    alignas(nlmsghdr) char buffer[32768];
    // A dump may span several datagrams, so reading goes on until NLMSG_DONE. Stopping earlier
    // would leave replies in the socket for the next dump to mistake for its own.
    for (;;) {
        const ssize_t received = recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0) {
            return false;
        }
        int length = static_cast<int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            switch (header->nlmsg_type) {
            case NLMSG_DONE:
                return true;
            case NLMSG_ERROR:
                return false;
            case RTM_NEWLINK:
                readLink(header, tables);
                break;
            case RTM_NEWADDR:
                readAddress(header, tables);
                break;
            case RTM_NEWROUTE:
                readRoute(header, tables);
                break;
            default:
                break;
            }
        }
    }
}

} // namespace

NetworkPathMonitor::Path NetworkPathMonitor::currentPath() {
    const Descriptor fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (fd.get() < 0) {
        return {};
    }
    // Limits each receive to one second, so a reply that never comes ends as an unsatisfied path
    // instead of blocking for good.
    timeval timeout{1, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    Tables tables;
    // The dumps run one after another on the same socket and stop at the first failure. Partly
    // filled tables are discarded, since they could show a path that is not there.
    if (!dump(fd.get(), RTM_GETLINK, AF_UNSPEC, tables) || !dump(fd.get(), RTM_GETADDR, AF_UNSPEC, tables) ||
        !dump(fd.get(), RTM_GETROUTE, AF_INET, tables) || !dump(fd.get(), RTM_GETROUTE, AF_INET6, tables)) {
        return {};
    }
    Path path;
    for (const auto& [index, link] : tables.links) {
        if (link.usable && tables.globalAddress.contains(index)) {
            path.interfaces.push_back(link.name);
        }
    }
    // The map is ordered by index, so sorting by name keeps two paths equal when only the
    // numbering differs.
    std::sort(path.interfaces.begin(), path.interfaces.end());
    // Both parts are needed: with eth0 up and addressed but no default route, interfaces holds
    // "eth0" and satisfied is false.
    path.satisfied = tables.defaultRoute && !path.interfaces.empty();
    return path;
}

NetworkPathMonitor::NetworkPathMonitor(RunLoop& loop, std::function<void(Path)> onPath)
    : loop_(loop), onPath_(std::move(onPath)) {
    // Non-blocking, because changed reads until the queue is empty and would otherwise hang the
    // loop on its last receive.
    socket_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (socket_ < 0) {
        throw std::system_error(errno, std::generic_category(), "netlink socket");
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups =
        RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        close(socket_);
        throw std::system_error(error, std::generic_category(), "netlink bind");
    }
    watch_ = loop_.watchFd(socket_, {}, [this](RunLoop::FdReadiness) { changed(); });
    // The socket is already subscribed, so a change after this point is not missed. Marking the
    // first report as pending keeps early changes from arming a second timer.
    settling_ = true;
    settle_ = loop_.addTimerAfter(RunLoop::Duration::zero(), [this] { report(); });
}

NetworkPathMonitor::~NetworkPathMonitor() {
    // The watch and the timer both capture this, so they are removed before the object goes; the
    // watch goes before the descriptor is closed, as its number may be reused at once.
    loop_.unwatchFd(watch_);
    loop_.cancelTimer(settle_);
    close(socket_);
}

void NetworkPathMonitor::changed() {
    // What changed is read afresh from the tables; the messages themselves only wake us.
    alignas(nlmsghdr) char buffer[8192];
    // ENOBUFS means the kernel dropped notices because the queue overflowed. That loses nothing
    // here, as the tables are read in full later, so draining goes on until the socket has no
    // more.
    while (recv(socket_, buffer, sizeof buffer, 0) > 0 || errno == ENOBUFS) {
    }
    // A pending timer is not restarted, so steady changes cannot put off a report for ever.
    // Changes at 0, 20 and 40 ms give one report at about 50 ms; another at 60 ms starts a new
    // wait.
    if (!settling_) {
        settling_ = true;
        settle_ = loop_.addTimerAfter(settleTime, [this] { report(); });
    }
}

void NetworkPathMonitor::report() {
    // Cleared before the callback runs, so later changes can arm the timer again even if the
    // callback throws. The path is passed on without comparing it to the last one, so the same
    // path may be reported twice.
    settling_ = false;
    onPath_(currentPath());
}

} // namespace tolvex
