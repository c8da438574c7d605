/*
 * Gathers pieces of protocol data, which may end anywhere, into whole lines and writes each one
 * when its newline arrives. take() keeps one unfinished line per direction, so interleaved traffic
 * does not mix, and writeLine() hides, shortens and labels the finished line. One private byte
 * marks the whole sent line as hidden until that line is written.
 */
#include "net/protocol_log.h"

#include "platform/ascii_text.h"
#include "platform/log.h"

#include <algorithm>
#include <cctype>

namespace tolvex {
namespace {

constexpr std::size_t longestLine = 300;
constexpr std::size_t longestPending = 4096;

// "tag COMMAND ..." with a sign-in command: only the tag and the command stay.
std::string withoutSignInArguments(const std::string& line) {
    const std::size_t firstSpace = line.find(' ');
    if (firstSpace == std::string::npos)
        return line;
    const std::size_t secondSpace = line.find(' ', firstSpace + 1);
    // Without a second space the count is huge and substr stops at the end of the line. "a1 login
    // bob pw" has spaces at 2 and 8, giving LOGIN and "a1 login [hidden]".
    const std::string command = uppercasedASCII(line.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    if (command != "LOGIN" && command != "AUTHENTICATE")
        return line;
    return line.substr(0, secondSpace) + " [hidden]";
}

} // namespace

ProtocolLog::ProtocolLog(std::string peer, Sink sink) : peer_(std::move(peer)), sink_(std::move(sink)) {}

void ProtocolLog::take(Direction direction, std::string_view data, bool isPrivate) {
    const bool sent = direction == Direction::sent;
    std::string& pending = sent ? sentLine_ : receivedLine_;
    for (const char c : data) {
        if (c == '\n') {
            if (!pending.empty() && pending.back() == '\r')
                pending.pop_back();
            writeLine(direction, std::move(pending));
            pending.clear();
            continue;
        }
        if (sent && (isPrivate || sendingSecrets_))
            sentLineHidden_ = true;
        // Bytes past the limit are dropped, so a peer that never ends its line cannot grow the
        // buffer.
        if (pending.size() < longestPending && !(sent && sentLineHidden_))
            pending.push_back(c);
    }
}

void ProtocolLog::writeLine(Direction direction, std::string line) {
    if (direction == Direction::sent) {
        line = sentLineHidden_ ? "[sign-in data hidden]" : withoutSignInArguments(line);
        sentLineHidden_ = false;
    }
    if (line.size() > longestLine)
        line = line.substr(0, longestLine) + "...";
    std::string text = peer_ + (direction == Direction::sent ? " C: " : " S: ") + line;
    if (sink_)
        sink_(text);
    else
        Log::trace(text);
}

} // namespace tolvex
