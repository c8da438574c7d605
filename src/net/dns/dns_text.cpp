#include "net/dns/dns_text.h"

#include "platform/async/on_executor.h"
#include "platform/utf8_repair.h"

#include <ares.h>
#include <arpa/nameser.h>
#include <poll.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace tolvex {

namespace {

constexpr int typeTXT = 16;
constexpr int classIN = 1;

void initialiseAresOnce() {
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

struct ChannelDeleter {
    void operator()(ares_channeldata* channel) const { ares_destroy(channel); }
};
using Channel = std::unique_ptr<ares_channeldata, ChannelDeleter>;

struct AresStringDeleter {
    void operator()(char* text) const { ares_free_string(text); }
};

struct Lookup {
    bool done = false;
    std::vector<std::string> records;
};

void onAnswer(void* context, int status, int, unsigned char* answer, int length) {
    auto& lookup = *static_cast<Lookup*>(context);
    if (lookup.done) {
        return;
    }
    lookup.done = true;
    if (status == ARES_SUCCESS && answer != nullptr && length > 0) {
        lookup.records =
            DNSText::parseAnswer(std::span<const std::uint8_t>(answer, static_cast<std::size_t>(length)));
    }
}

std::uint16_t readU16(std::span<const std::uint8_t> message, std::size_t at) {
    return static_cast<std::uint16_t>((message[at] << 8) | message[at + 1]);
}

// Skips an encoded (possibly compressed) name at `at`; none when it is malformed.
std::optional<std::size_t> skipName(std::span<const std::uint8_t> message, std::size_t at) {
    char* expanded = nullptr;
    long encodedLength = 0;
    if (at >= message.size() ||
        ares_expand_name(message.data() + at, message.data(), static_cast<int>(message.size()), &expanded,
                         &encodedLength) != ARES_SUCCESS) {
        return std::nullopt;
    }
    const std::unique_ptr<char, AresStringDeleter> held(expanded);
    return at + static_cast<std::size_t>(encodedLength);
}

} // namespace

std::string DNSText::joinCharacterStrings(std::span<const std::uint8_t> data) {
    std::string joined;
    std::size_t position = 0;
    while (position < data.size()) {
        const std::size_t length = data[position];
        const std::size_t end = position + 1 + length;
        if (end > data.size()) {
            break;
        }
        appendRepairedUtf8(joined, data.subspan(position + 1, length));
        position = end;
    }
    return joined;
}

std::vector<std::string> DNSText::parseAnswer(std::span<const std::uint8_t> message) {
    std::vector<std::string> records;
    if (message.size() < 12) {
        return records;
    }
    const std::size_t questions = readU16(message, 4);
    const std::size_t answers = readU16(message, 6);
    std::size_t at = 12;
    for (std::size_t index = 0; index < questions; ++index) {
        const std::optional<std::size_t> next = skipName(message, at);
        if (!next || *next + 4 > message.size()) {
            return records;
        }
        at = *next + 4;
    }
    for (std::size_t index = 0; index < answers; ++index) {
        const std::optional<std::size_t> next = skipName(message, at);
        if (!next || *next + 10 > message.size()) {
            return records;
        }
        const int type = readU16(message, *next);
        const int klass = readU16(message, *next + 2);
        const std::size_t dataLength = readU16(message, *next + 8);
        const std::size_t dataStart = *next + 10;
        if (dataStart + dataLength > message.size()) {
            return records;
        }
        if (type == typeTXT && klass == classIN && dataLength > 0) {
            records.push_back(joinCharacterStrings(message.subspan(dataStart, dataLength)));
        }
        at = dataStart + dataLength;
    }
    return records;
}

std::vector<std::string> DNSText::lookUp(const std::string& name, const Options& options,
                                         std::stop_token stop) {
    initialiseAresOnce();
    const auto deadline = std::chrono::steady_clock::now() + options.deadline;

    ares_options settings{};
    settings.timeout = static_cast<int>(std::min<std::int64_t>(options.deadline.count(), 2000));
    settings.tries = 3;
    ares_channel raw = nullptr;
    if (ares_init_options(&raw, &settings, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) != ARES_SUCCESS) {
        return {};
    }
    Lookup lookup;
    {
        // Declared after `lookup`: destroying the channel calls back into it.
        const Channel channel(raw);
        if (!options.servers.empty()) {
            std::string servers;
            for (const std::string& server : options.servers) {
                servers += (servers.empty() ? "" : ",") + server;
            }
            if (ares_set_servers_ports_csv(channel.get(), servers.c_str()) != ARES_SUCCESS) {
                return {};
            }
        }
        ares_query(channel.get(), name.c_str(), classIN, typeTXT, onAnswer, &lookup);

        while (!lookup.done && !stop.stop_requested()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                break;
            }
            ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
            const int mask = ares_getsock(channel.get(), sockets, ARES_GETSOCK_MAXNUM);
            std::vector<pollfd> watched;
            for (int index = 0; index < ARES_GETSOCK_MAXNUM; ++index) {
                short events = 0;
                if (ARES_GETSOCK_READABLE(mask, index)) {
                    events |= POLLIN;
                }
                if (ARES_GETSOCK_WRITABLE(mask, index)) {
                    events |= POLLOUT;
                }
                if (events != 0) {
                    watched.push_back(pollfd{sockets[index], events, 0});
                }
            }
            // Wake at least every 100 ms to notice a stop request.
            auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                                 std::chrono::milliseconds(100));
            timeval longest{static_cast<time_t>(wait.count() / 1000),
                            static_cast<suseconds_t>((wait.count() % 1000) * 1000)};
            timeval chosen{};
            if (const timeval* next = ares_timeout(channel.get(), &longest, &chosen)) {
                wait = std::chrono::milliseconds(next->tv_sec * 1000 + next->tv_usec / 1000);
            }
            const int ready = poll(watched.data(), watched.size(), static_cast<int>(wait.count()));
            if (ready <= 0) {
                ares_process_fd(channel.get(), ARES_SOCKET_BAD, ARES_SOCKET_BAD);
                continue;
            }
            for (const pollfd& entry : watched) {
                const bool readable = (entry.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
                const bool writable = (entry.revents & POLLOUT) != 0;
                ares_process_fd(channel.get(), readable ? entry.fd : ARES_SOCKET_BAD,
                                writable ? entry.fd : ARES_SOCKET_BAD);
            }
        }
        lookup.done = true;
    }
    return std::move(lookup.records);
}

Task<std::vector<std::string>> DNSText::records(std::string name) {
    Task<std::vector<std::string>> lookup = records(std::move(name), Options{});
    std::vector<std::string> found = co_await std::move(lookup);
    co_return found;
}

Task<std::vector<std::string>> DNSText::records(std::string name, Options options) {
    auto work = [name, options](std::stop_token stop) { return lookUp(name, options, stop); };
    std::vector<std::string> found = co_await onExecutor(std::move(work));
    co_return found;
}

} // namespace tolvex
