/*
 * Runs one TXT query per lookup and turns the raw answer into strings. lookUp opens a channel of
 * its own, sends the query and waits until onAnswer marks the shared Lookup done, a stop is
 * requested or the deadline passes. onAnswer gives the message to parseAnswer, which walks it
 * record by record and has joinCharacterStrings decode the data of each TXT record. Both records
 * overloads end in lookUp on an executor.
 */
#include "net/dns/dns_text.h"

#include "net/dns/ares_channel.h"

#include "platform/async/on_executor.h"
#include "platform/utf8_repair.h"

#include <ares.h>
#include <arpa/nameser.h>

#include <algorithm>
#include <memory>

namespace tolvex {

namespace {

constexpr int typeTXT = 16;
constexpr int classIN = 1;

struct AresStringDeleter {
    void operator()(char* text) const { ares_free_string(text); }
};

struct Lookup {
    bool done = false;
    std::vector<std::string> records;
};

// Any status ends the wait, since done is set before the status is looked at; a failed query just
// leaves records empty.
void onAnswer(void* context, int status, int, unsigned char* answer, int length) {
    auto& lookup = *static_cast<Lookup*>(context);
    // Destroying the channel calls back for a query still pending. By then lookUp has set done, so
    // that late call changes nothing.
    if (lookup.done) {
        return;
    }
    lookup.done = true;
    if (status == ARES_SUCCESS && answer != nullptr && length > 0) {
        lookup.records =
            DNSText::parseAnswer(std::span<const std::uint8_t>(answer, static_cast<std::size_t>(length)));
    }
}

// Reads two bytes, high byte first, without a bounds check, so callers first make sure that at + 1
// is inside the message. Bytes 0x01 0x2C give 300.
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
    // encodedLength is the space the name takes at `at`, not its expanded length: a bare
    // compression pointer counts 2, however long the name it stands for.
    return at + static_cast<std::size_t>(encodedLength);
}

} // namespace

std::string DNSText::joinCharacterStrings(std::span<const std::uint8_t> data) {
    std::string joined;
    std::size_t position = 0;
    while (position < data.size()) {
        // The length byte leads its string. Data 3 'a' 'b' 'c' 2 'd' 'e' moves position from 0 to
        // 4 to 7 and yields "abcde"; a length of 0 adds nothing and moves on by one.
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
    // The fixed DNS header takes 12 bytes; this check covers the two counts read from it below.
    if (message.size() < 12) {
        return records;
    }
    const std::size_t questions = readU16(message, 4);
    const std::size_t answers = readU16(message, 6);
    std::size_t at = 12;
    for (std::size_t index = 0; index < questions; ++index) {
        const std::optional<std::size_t> next = skipName(message, at);
        // The name is followed by 2 bytes of type and 2 of class.
        if (!next || *next + 4 > message.size()) {
            return records;
        }
        at = *next + 4;
    }
    for (std::size_t index = 0; index < answers; ++index) {
        const std::optional<std::size_t> next = skipName(message, at);
        // Ten fixed bytes follow the name: type 2, class 2, time to live 4, data length 2. With
        // the name ending at 40, the length is read at 48 and the data starts at 50.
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
        // Records of other types, such as a CNAME ahead of the TXT records, are stepped over by
        // their length as well.
        at = dataStart + dataLength;
    }
    return records;
}

std::vector<std::string> DNSText::lookUp(const std::string& name, const Options& options,
                                         std::stop_token stop) {
    const auto deadline = std::chrono::steady_clock::now() + options.deadline;
    Lookup lookup;
    try {
        // Declared after `lookup`: destroying the channel calls back into it.
        const AresChannel channel(
            std::min<std::chrono::milliseconds>(options.deadline, std::chrono::seconds(2)), options.servers);
        ares_query(channel.get(), name.c_str(), classIN, typeTXT, onAnswer, &lookup);
        channel.runUntil([&] { return lookup.done || stop.stop_requested(); }, deadline);
        // Must come before the channel is destroyed at the end of this block, so that its callback
        // finds the lookup closed.
        lookup.done = true;
    } catch (const std::runtime_error&) {
        return {};
    }
    return std::move(lookup.records);
}

Task<std::vector<std::string>> DNSText::records(std::string name) {
    Task<std::vector<std::string>> lookup = records(std::move(name), Options{});
    std::vector<std::string> found = co_await std::move(lookup);
    co_return found;
}

Task<std::vector<std::string>> DNSText::records(std::string name, Options options) {
    // Name and options are captured by copy, so the work on the other thread owns what it reads.
    auto work = [name, options](std::stop_token stop) { return lookUp(name, options, stop); };
    std::vector<std::string> found = co_await onExecutor(std::move(work));
    co_return found;
}

} // namespace tolvex
