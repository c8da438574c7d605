/*
 * Filters the bytes of an IMAP connection before libetpan parses them. `consume` walks each chunk,
 * skipping literal contents in one step and passing text bytes to `takeTextByte`, which classifies
 * a response by its first words and then follows quotes, parentheses and numbers. At a line feed
 * `endLine` decides whether a literal follows or `endResponse` resets the state. That state lives
 * in members, so a chunk may end anywhere, but chunks must come in order. Output is copied only
 * from the first byte that differs, and a failure is final.
 */
#include "net/imap/imap_response_guard.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tolvex {
namespace {

// The longest valid announcement, a space and "~{4294967295}" with its carriage return, takes 15
// bytes, so this window holds it whole.
constexpr std::size_t tailLength = 32;
constexpr std::size_t headLength = 64;
constexpr std::size_t tokenLength = 32;
constexpr std::uint64_t largest32 = 0xFFFFFFFFu;
// Stands for a NUL in a listed folder name: libetpan would end the name at the NUL, and take the folder
// for the one named by what comes before it. No valid name holds this byte.
constexpr char nulInName = '\xFF';

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

// At most 10 digits and at most 2^32-1.
bool fitsIn32Bits(std::string_view digits) {
    // Ten digits reach at most 9999999999, so the sum below cannot overflow. 4294967295 passes and
    // 4294967296 does not; eleven digits are refused even when the first are zeros. Callers pass
    // digits only.
    if (digits.size() > 10)
        return false;
    std::uint64_t value = 0;
    for (const char digit : digits)
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    return value <= largest32;
}

// Words whose number libetpan reads into 32 bits.
bool takes32BitNumber(std::string_view word) {
    static constexpr std::array<std::string_view, 8> words = {
        "UID", "RFC822.SIZE", "UIDVALIDITY", "UIDNEXT", "UNSEEN", "MESSAGES", "RECENT", "EXISTS"};
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool isDelimiter(char c) {
    return c == ' ' || c == '(' || c == ')' || c == '[' || c == ']' || c == '\r';
}

} // namespace

bool IMAPResponseGuard::fail(Failure failure, std::uint64_t limit) {
    failure_ = failure;
    passedLimit_ = limit;
    return false;
}

// Copies the unchanged start of the chunk, once per chunk. If byte 10 is the first to differ,
// bytes 0 to 9 are copied here and `consume` appends what follows.
void IMAPResponseGuard::startRewrite(std::size_t at) {
    if (rewriting_)
        return;
    rewritten_.assign(input_.data(), at);
    rewriting_ = true;
}

// Runs after the parenthesis went into `lineTail_`, so the byte before it is the second from the
// end. Right after a literal the tail holds the parenthesis alone, and the group becomes NIL.
void IMAPResponseGuard::cutGroup(std::size_t at) {
    // The byte before the parenthesis tells a body in a multipart's list from a parameter list, a
    // disposition or an address list.
    const char before = lineTail_.size() >= 2 ? lineTail_[lineTail_.size() - 2] : ' ';
    startRewrite(at);
    rewritten_ += before == '(' || before == ')' ? "(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 0 0)" : "NIL";
    cutting_ = true;
    dropByte_ = true;
}

bool IMAPResponseGuard::consume(std::string_view bytes) {
    rewriting_ = false;
    rewritten_.clear();
    if (failure_ != Failure::none)
        return false;
    input_ = bytes;
    while (!bytes.empty()) {
        at_ = input_.size() - bytes.size();
        if (literalLeft_ > 0) {
            // Contents are not counted here, because `endLine` charged the announced length to
            // `commandBytes_` already. With 100 bytes left and 40 in the chunk, 40 are skipped and
            // 60 wait for the next call.
            const std::size_t skipped =
                literalLeft_ < bytes.size() ? static_cast<std::size_t>(literalLeft_) : bytes.size();
            literalLeft_ -= skipped;
            const std::string_view literal = bytes.substr(0, skipped);
            if (cutting_) {
                startRewrite(at_);
            } else if (listing_ && literal.find('\0') != std::string_view::npos) {
                listingHasNul_ = true;
                startRewrite(at_);
                for (const char c : literal)
                    rewritten_.push_back(c == '\0' ? nulInName : c);
            } else if (rewriting_) {
                rewritten_.append(literal);
            }
            bytes.remove_prefix(skipped);
            continue;
        }
        const char c = bytes.front();
        bytes.remove_prefix(1);
        // Counted before the comparison: a limit of 1000 lets 1000 bytes through and fails on the
        // next one.
        if (++commandBytes_ > commandLimit_)
            return fail(Failure::commandLimit, commandLimit_);
        if (++responseBytes_ > cap_)
            return fail(Failure::responseCap, cap_);
        // Read before the byte is interpreted, so that the parenthesis that closes a cut group and
        // clears `cutting_` is still dropped.
        dropByte_ = cutting_;
        if (c == '\n') {
            if (!endLine())
                return false;
        } else if (!takeTextByte(c)) {
            return false;
        }
        if (dropByte_) {
            // Needed when a cut group runs on into a new chunk, where `rewriting_` starts out
            // false.
            startRewrite(at_);
        } else if (c == '\0' && listing_) {
            listingHasNul_ = true;
            startRewrite(at_);
            rewritten_.push_back(nulInName);
        } else if (rewriting_) {
            rewritten_.push_back(c);
        }
    }
    return true;
}

bool IMAPResponseGuard::takeTextByte(char c) {
    // Trimmed a half at a time: trimming one byte for every byte read moved the whole tail each time.
    if (lineTail_.size() == 2 * tailLength)
        lineTail_.erase(0, tailLength);
    lineTail_.push_back(c);

    if (kind_ == Kind::unknown) {
        // Bytes of the first words go to `head_` and not to `token_`. "* 12 FETCH" is classified
        // at the space after 12, and FETCH is the first token read.
        head_.push_back(c);
        if (head_.front() == '+' || head_.size() >= headLength ||
            (c == ' ' && std::count(head_.begin(), head_.end(), ' ') == 2))
            classify();
        // The first words hold no parentheses or quotes of a well-formed response.
        return failure_ == Failure::none;
    }
    if (kind_ == Kind::text)
        return true;
    if (kind_ == Kind::status) {
        // Only the response code right after the status word holds numbers libetpan reads.
        if (statusStart_) {
            // Only the byte right after the status word can open a code. In "* OK [UIDNEXT 5]
            // Ready" the 5 is checked at the closing bracket; in "* OK Ready [UIDNEXT 5]" it is
            // plain text.
            statusStart_ = false;
            inCode_ = c == '[';
        }
        if (!inCode_)
            return true;
        if (c == ']') {
            if (!endToken())
                return false;
            inCode_ = false;
            kind_ = Kind::text;
            return true;
        }
    } else if (quoted_) {
        // A backslash covers just the next byte, so an escaped quote does not end the string.
        // Parentheses inside quotes never reach the depth count.
        if (escaped_)
            escaped_ = false;
        else if (c == '\\')
            escaped_ = true;
        else if (c == '"')
            quoted_ = false;
        return true;
    } else if (c == '"') {
        quoted_ = true;
        return endToken();
    } else if (c == '(' && ++depth_ > depthLimit && !cutting_) {
        // The condition above raises `depth_` for every unquoted parenthesis, also inside a cut
        // group, which is how the group's end is found. Only a SEARCH response fails here: it has
        // no body structure to replace.
        if (kind_ != Kind::data)
            return fail(Failure::nesting, depthLimit);
        cutGroup(at_);
    } else if (c == ')' && depth_ > 0) {
        // The parenthesis that raised the depth to 65 began the cut, so the one that brings it
        // back to 64 ends it; a step from 66 to 65 does not.
        if (--depth_ == depthLimit && cutting_)
            cutting_ = false;
    }
    if (isDelimiter(c))
        return endToken();
    if (token_.size() < tokenLength)
        token_.push_back(c);
    else
        tokenTooLong_ = true;
    return true;
}

void IMAPResponseGuard::classify() {
    std::string_view head = head_;
    // A response too short for a second space, such as "* SEARCH", is classified from `endLine`
    // with its carriage return still in `head_`; left on, it would spoil the word.
    if (!head.empty() && head.back() == '\r')
        head.remove_suffix(1);
    if (!head.empty() && head.front() == '+') {
        kind_ = Kind::text;
        return;
    }
    const auto firstSpace = head.find(' ');
    const std::string_view first = head.substr(0, firstSpace);
    std::string_view second;
    if (firstSpace != std::string_view::npos) {
        second = head.substr(firstSpace + 1);
        second = second.substr(0, second.find(' '));
    }
    const std::string word = upper(second);
    const bool untagged = first == "*";
    const bool statusWord = word == "OK" || word == "NO" || word == "BAD";
    if (!untagged) {
        tagged_ = true;
        lastTaggedStatus_ = word == "OK" ? Status::ok : word == "NO" ? Status::no : Status::bad;
        kind_ = Kind::status;
    } else if (statusWord || word == "BYE" || word == "PREAUTH") {
        kind_ = Kind::status;
    } else if (word == "SEARCH") {
        kind_ = Kind::search;
    } else {
        kind_ = Kind::data;
        listing_ = word == "LIST" || word == "LSUB";
        listResponse_ = word == "LIST";
        // Here the number stands before its word, as in "* 4294967296 EXISTS", so `endToken`,
        // which goes by the word before a number, would miss it.
        if (isDigits(second) && !fitsIn32Bits(second)) {
            fail(Failure::badNumber);
            return;
        }
    }
    previousToken_ = word;
    // A status response's code follows its status word at once.
    statusStart_ = kind_ == Kind::status && head.size() == head_.size() && head.back() == ' ';
}

bool IMAPResponseGuard::endToken() {
    if (token_.empty())
        return true;
    const bool number = isDigits(token_);
    // In "* SEARCH 3 8 (MODSEQ 5000000000)" the 3 and 8 must fit 32 bits, while the modification
    // sequence may be wider. Elsewhere a number is checked only right after a listed word.
    const bool checked =
        kind_ == Kind::search ? previousToken_ != "MODSEQ" : takes32BitNumber(previousToken_);
    if (number && checked && (tokenTooLong_ || !fitsIn32Bits(token_)))
        return fail(Failure::badNumber);
    previousToken_ = upper(token_);
    token_.clear();
    tokenTooLong_ = false;
    return true;
}

bool IMAPResponseGuard::endLine() {
    if (kind_ == Kind::unknown)
        classify();
    // `classify` returns nothing, so its failure is read from the member. `endToken` then checks a
    // number that a bare line feed ends.
    if (failure_ != Failure::none || !endToken())
        return false;
    if ((kind_ == Kind::data || kind_ == Kind::search) && !quoted_) {
        // A line that ends in "{n}" (or "~{n}" for a binary literal) after a space or parenthesis
        // announces n bytes.
        std::string_view tail = lineTail_;
        if (tail.size() > tailLength)
            tail.remove_prefix(tail.size() - tailLength);
        std::string_view line = tail;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.back() == '}') {
            line.remove_suffix(1);
            std::size_t digits = 0;
            while (digits < line.size() &&
                   std::isdigit(static_cast<unsigned char>(line[line.size() - 1 - digits])))
                ++digits;
            std::string_view before = line.substr(0, line.size() - digits);
            if (digits > 0 && !before.empty() && before.back() == '{') {
                before.remove_suffix(1);
                if (!before.empty() && before.back() == '~')
                    before.remove_suffix(1);
                // Nothing is left when the brace is the first byte in view. In a full window the
                // byte before it is out of sight: 29 digits, two braces and a carriage return fill
                // the 32 bytes, and the number check then refuses them. In a shorter one the brace
                // opens the line, and no literal is taken.
                const bool placed = before.empty() ? tail.size() == tailLength
                                                   : before.back() == ' ' || before.back() == '(';
                if (placed) {
                    const std::string_view number = line.substr(line.size() - digits);
                    if (!fitsIn32Bits(number))
                        return fail(Failure::badLiteral);
                    std::uint64_t length = 0;
                    for (const char digit : number)
                        length = length * 10 + static_cast<std::uint64_t>(digit - '0');
                    responseLiteralBytes_ += length;
                    commandLiteralBytes_ += length;
                    if (responseLiteralBytes_ > literalLimit_)
                        return fail(Failure::literalLimit, literalLimit_);
                    if (commandBytes_ + length > commandLimit_)
                        return fail(Failure::commandLimit, commandLimit_);
                    commandBytes_ += length;
                    literalLeft_ = length;
                    // The response goes on after the literal with its kind and depth kept, but the
                    // old tail and word must not be matched with the text that follows.
                    lineTail_.clear();
                    previousToken_.clear();
                    return true;
                }
            }
        }
    }
    return endResponse();
}

bool IMAPResponseGuard::endResponse() {
    // A response that ends inside a cut group has lost its structure: nothing can be parsed from it.
    if (cutting_)
        return fail(Failure::nesting, depthLimit);
    if (listResponse_) {
        if (listingHasNul_)
            nulListings_.push_back(listResponses_);
        ++listResponses_;
    }
    if (tagged_) {
        // A tagged response closes the command: its own bytes are cleared with the rest, and it
        // does not count toward the response limit.
        commandBytes_ = 0;
        commandLiteralBytes_ = 0;
        commandResponses_ = 0;
        lastNulListings_ = std::move(nulListings_);
        nulListings_.clear();
        listResponses_ = 0;
    } else if (++commandResponses_ > responseCountLimit_) {
        return fail(Failure::responseCount, responseCountLimit_);
    }
    // `rewriting_` and `rewritten_` stay as they are, because one chunk can hold several responses
    // and its output must stay whole. `cutting_` is already false here, by the check at the top.
    responseBytes_ = 0;
    responseLiteralBytes_ = 0;
    kind_ = Kind::unknown;
    tagged_ = false;
    head_.clear();
    depth_ = 0;
    listing_ = false;
    listResponse_ = false;
    listingHasNul_ = false;
    quoted_ = false;
    escaped_ = false;
    inCode_ = false;
    statusStart_ = false;
    token_.clear();
    tokenTooLong_ = false;
    previousToken_.clear();
    lineTail_.clear();
    return true;
}

// Sizes are shown in whole KiB, rounded down: 65536 bytes read as 64 and 1500 as 1. Without a
// failure the text is empty.
std::string IMAPResponseGuard::failureText(const std::string& host) const {
    switch (failure_) {
    case Failure::responseCap:
    case Failure::literalLimit:
        return host + " sent a response of more than " + std::to_string(passedLimit_ / 1024) +
               " KiB; the connection was closed.";
    case Failure::commandLimit:
        return host + " sent more than " + std::to_string(passedLimit_ / 1024) +
               " KiB in answer to one command; the connection was closed.";
    case Failure::responseCount:
        return host + " sent more than " + std::to_string(passedLimit_) +
               " responses to one command; the connection was closed.";
    case Failure::nesting:
        return host + " sent a response nested more than " + std::to_string(depthLimit) +
               " levels deep; the connection was closed.";
    case Failure::badLiteral:
        return host + " announced a literal larger than the protocol allows; the connection was closed.";
    case Failure::badNumber:
        return host + " sent a number larger than the protocol allows; the connection was closed.";
    case Failure::none:
        break;
    }
    return {};
}

} // namespace tolvex
