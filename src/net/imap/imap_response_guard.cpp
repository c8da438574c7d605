#include "net/imap/imap_response_guard.h"

#include <cctype>

namespace tolvex {
namespace {

constexpr std::size_t tailLength = 32;

} // namespace

bool IMAPResponseGuard::consume(std::string_view bytes) {
    while (!bytes.empty()) {
        if (literalLeft_ > 0) {
            const std::size_t skipped =
                literalLeft_ < bytes.size() ? static_cast<std::size_t>(literalLeft_) : bytes.size();
            literalLeft_ -= skipped;
            bytes.remove_prefix(skipped);
            continue;
        }
        const char c = bytes.front();
        bytes.remove_prefix(1);
        if (++responseBytes_ > cap_) {
            passedLimit_ = cap_;
            return false;
        }
        if (c == '\n') {
            if (!takeLiteralAnnouncement()) {
                responseBytes_ = 0;
                responseLiteralBytes_ = 0;
            } else if ((responseLiteralBytes_ += literalLeft_) > literalLimit_) {
                passedLimit_ = literalLimit_;
                return false;
            }
            lineTail_.clear();
            continue;
        }
        if (lineTail_.size() == tailLength)
            lineTail_.erase(0, 1);
        lineTail_.push_back(c);
    }
    return true;
}

// A line that ends in "{n}" (or "~{n}" for a binary literal) before its CRLF announces n bytes.
bool IMAPResponseGuard::takeLiteralAnnouncement() {
    std::string_view line = lineTail_;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.size() < 3 || line.back() != '}')
        return false;
    line.remove_suffix(1);
    std::size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[line.size() - 1 - digits])))
        ++digits;
    if (digits == 0 || digits > 19 || digits == line.size() || line[line.size() - 1 - digits] != '{')
        return false;
    std::uint64_t length = 0;
    for (const char digit : line.substr(line.size() - digits))
        length = length * 10 + static_cast<std::uint64_t>(digit - '0');
    literalLeft_ = length;
    return true;
}

} // namespace tolvex
