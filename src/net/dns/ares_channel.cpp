/*
 * Runs c-ares lookups on the calling thread. The constructor sets up a channel, callers start
 * queries on get(), and runUntil() polls the channel's sockets and hands the ready ones back to
 * c-ares, which invokes the query callbacks from there. Destroying the channel also calls back for
 * queries still open, so whatever those callbacks point to must outlive it.
 */
#include "net/dns/ares_channel.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <stdexcept>

namespace tolvex {

namespace {

void initialiseAresOnce() {
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

} // namespace

AresChannel::AresChannel(std::chrono::milliseconds tryTimeout, const std::vector<std::string>& servers) {
    initialiseAresOnce();
    ares_options settings{};
    settings.timeout = static_cast<int>(tryTimeout.count());
    settings.tries = 3;
    if (ares_init_options(&channel_, &settings, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) != ARES_SUCCESS)
        throw std::runtime_error("The name resolver could not be started.");
    if (!servers.empty()) {
        std::string list;
        for (const std::string& server : servers)
            list += (list.empty() ? "" : ",") + server;
        if (ares_set_servers_ports_csv(channel_, list.c_str()) != ARES_SUCCESS) {
            // The destructor does not run when the constructor throws, so the channel has to be
            // released here.
            ares_destroy(channel_);
            throw std::runtime_error("The name servers " + list + " are not valid.");
        }
    }
}

AresChannel::~AresChannel() {
    ares_destroy(channel_);
}

void AresChannel::runUntil(const std::function<bool()>& finished,
                           std::chrono::steady_clock::time_point deadline) const {
    while (!finished()) {
        const auto now = std::chrono::steady_clock::now();
        // Returns without saying that time ran out; callers must look at their own state to tell
        // this from a finished run.
        if (now >= deadline)
            return;
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int mask = ares_getsock(channel_, sockets, ARES_GETSOCK_MAXNUM);
        std::vector<pollfd> watched;
        for (int index = 0; index < ARES_GETSOCK_MAXNUM; ++index) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(mask, index))
                events |= POLLIN;
            if (ARES_GETSOCK_WRITABLE(mask, index))
                events |= POLLOUT;
            if (events != 0)
                watched.push_back(pollfd{sockets[index], events, 0});
        }
        // Capped so that finished() is asked again in time: with 250 ms left the wait is 100 ms,
        // with 40 ms left it is 40.
        auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                             std::chrono::milliseconds(100));
        timeval longest{static_cast<time_t>(wait.count() / 1000),
                        static_cast<suseconds_t>((wait.count() % 1000) * 1000)};
        timeval chosen{};
        // c-ares returns the earlier of its next query timeout and longest, so this can shorten
        // the wait but not lengthen it.
        if (const timeval* next = ares_timeout(channel_, &longest, &chosen))
            wait = std::chrono::milliseconds(next->tv_sec * 1000 + next->tv_usec / 1000);
        const int ready = poll(watched.data(), watched.size(), static_cast<int>(wait.count()));
        if (ready <= 0) {
            // No socket is ready, but c-ares must still run to resend or give up queries whose
            // time is over; without this call they would never time out.
            ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
            continue;
        }
        for (const pollfd& entry : watched) {
            // Errors and hang-ups are passed on as readable, so that c-ares reads the socket and
            // discovers the failure itself.
            const bool readable = (entry.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
            const bool writable = (entry.revents & POLLOUT) != 0;
            ares_process_fd(channel_, readable ? entry.fd : ARES_SOCKET_BAD,
                            writable ? entry.fd : ARES_SOCKET_BAD);
        }
    }
}

} // namespace tolvex
