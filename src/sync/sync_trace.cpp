/*
 * Keeps one process-wide text sink behind a mutex and takes sign-in secrets out of a line before
 * it is passed on. setSink and sink exchange shared pointers under the lock, so a caller can go on
 * using the sink it took while another thread replaces it. withoutSecrets walks a line word by
 * word, copies white space unchanged, and decides from the word itself or from the ones before it
 * what to hide.
 */
#include "sync/sync_trace.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

#include "platform/ascii_text.h"

namespace tolvex {

namespace {

std::mutex sinkMutex;
std::shared_ptr<const SyncTrace::Sink> currentSink;

constexpr std::string_view hidden = "[hidden]";

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return -1;
}

// A base64 word that decodes to a SASL XOAUTH2 string ("user=...\x01auth=Bearer ...").
bool isEncodedOAuthString(std::string_view word) {
    // Padding, quotes and commas around the word would fail base64Value and make the test miss the
    // string.
    while (!word.empty() && (word.back() == '=' || word.back() == '"' || word.back() == ','))
        word.remove_suffix(1);
    if (!word.empty() && word.front() == '"')
        word.remove_prefix(1);
    if (word.size() < 16)
        return false;
    std::string decoded;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : word) {
        const int value = base64Value(c);
        if (value < 0)
            return false;
        // Four characters give three bytes. At most 12 bits are pending here, so older bits
        // shifted out of the buffer no longer matter; bits left over at the end are dropped.
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            decoded.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    const std::string folded = lowercasedASCII(decoded);
    return folded.find("auth=") != std::string::npos && folded.find('\x01') != std::string::npos;
}

// The position just after "key=" or "key:" when the word names a secret, else npos.
std::size_t secretValueStart(std::string_view word) {
    static constexpr std::array<std::string_view, 5> keys{"password", "passwd", "access_token",
                                                          "refresh_token", "id_token"};
    const std::string folded = lowercasedASCII(word);
    for (const std::string_view key : keys) {
        const std::size_t at = folded.find(key);
        if (at == std::string::npos)
            continue;
        // For the word "access_token":"abc" the key starts at 1 and ends at 13, the closing quote
        // moves the cursor to 14, and the colon there gives 15.
        std::size_t cursor = at + key.size();
        if (cursor < folded.size() && folded[cursor] == '"')
            ++cursor;
        if (cursor < folded.size() && (folded[cursor] == '=' || folded[cursor] == ':'))
            return cursor + 1;
    }
    return std::string::npos;
}

} // namespace

void SyncTrace::setSink(Sink sink) {
    std::shared_ptr<const Sink> replacement = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    {
        // Only the swap runs under the lock: a sink whose destructor called back into SyncTrace
        // would otherwise block on this mutex.
        const std::lock_guard guard(sinkMutex);
        currentSink.swap(replacement);
    }
    // `replacement` now holds the old sink, released here outside the lock.
}

std::shared_ptr<const SyncTrace::Sink> SyncTrace::sink() {
    const std::lock_guard guard(sinkMutex);
    return currentSink;
}

std::string SyncTrace::withoutSecrets(std::string_view line) {
    std::string result;
    result.reserve(line.size());
    int hideWords = 0;
    bool keepMechanism = false;
    std::size_t position = 0;
    while (position < line.size()) {
        if (isSpace(line[position])) {
            result.push_back(line[position++]);
            continue;
        }
        std::size_t end = position;
        while (end < line.size() && !isSpace(line[end]))
            ++end;
        const std::string_view word = line.substr(position, end - position);
        position = end;

        // Tested before the other rules so that the mechanism stays readable: AUTHENTICATE PLAIN
        // abc becomes AUTHENTICATE PLAIN [hidden].
        if (keepMechanism) {
            keepMechanism = false;
            result.append(word);
            hideWords = 1;
            continue;
        }
        if (hideWords > 0) {
            --hideWords;
            result.append(hidden);
            continue;
        }
        if (isEncodedOAuthString(word)) {
            result.append(hidden);
            continue;
        }
        const std::size_t valueStart = secretValueStart(word);
        if (valueStart != std::string::npos) {
            result.append(word.substr(0, valueStart));
            // With nothing after the separator, as in "password= abc", the value is the next word.
            if (valueStart < word.size())
                result.append(hidden);
            else
                hideWords = 1;
            continue;
        }
        result.append(word);
        const std::string folded = lowercasedASCII(word);
        // The suffix test also catches "auth=Bearer", where the scheme is joined to a key. After
        // LOGIN two words go: "a1 LOGIN ann pw" becomes "a1 LOGIN [hidden] [hidden]".
        if (folded.ends_with("bearer") || folded == "xoauth2")
            hideWords = 1;
        else if (word == "LOGIN")
            hideWords = 2;
        else if (word == "AUTHENTICATE" || word == "AUTH")
            keepMechanism = true;
    }
    return result;
}

} // namespace tolvex
