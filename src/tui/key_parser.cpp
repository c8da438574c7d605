/*
 * Turns raw terminal bytes into keys in two layers. KeyStream appends each read to pending_, cuts
 * pastes out of it and hands the rest to KeyParser through typed, which removes what it decoded.
 * Whatever may still be completed by the next read stays at the front of pending_, so the order of
 * bytes is kept across reads. Paste content bypasses the parser and gathers in pasted_ until its
 * end mark arrives, so line breaks inside it do not act as Enter.
 */
#include "tui/key_parser.h"

#include "platform/utf8_repair.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace tolvex {

namespace {

constexpr std::uint8_t escapeByte = 0x1B;

// Parameters count only for the final '~'. With a letter they are ignored, so "ESC [1;5A" is still
// a plain up.
std::optional<Key::Kind> sequenceKey(std::uint8_t final, std::string_view parameters) {
    switch (final) {
    case 'A':
        return Key::Kind::up;
    case 'B':
        return Key::Kind::down;
    case 'C':
        return Key::Kind::right;
    case 'D':
        return Key::Kind::left;
    case 'H':
        return Key::Kind::home;
    case 'F':
        return Key::Kind::end;
    case 'Z':
        return Key::Kind::backTab;
    case '~':
        if (parameters == "1" || parameters == "7")
            return Key::Kind::home;
        if (parameters == "4" || parameters == "8")
            return Key::Kind::end;
        if (parameters == "3")
            return Key::Kind::deleteForward;
        if (parameters == "5")
            return Key::Kind::pageUp;
        if (parameters == "6")
            return Key::Kind::pageDown;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

std::vector<Key> KeyParser::parse(std::span<const std::uint8_t> bytes) const {
    std::vector<Key> keys;
    std::size_t p = 0;
    while (p < bytes.size()) {
        const std::uint8_t b = bytes[p];
        // Backspace, tab and both line endings are tested before the Control range, which contains
        // 0x08, 0x09, 0x0A and 0x0D. Control with h, i, j or m therefore arrives as one of these
        // keys, not as `ctrl`.
        if (b == 0x08 || b == 0x7F) {
            keys.push_back({Key::Kind::backspace, {}});
            ++p;
        } else if (b == 0x09) {
            keys.push_back({Key::Kind::tab, {}});
            ++p;
        } else if (b == 0x0A || b == 0x0D) {
            keys.push_back({Key::Kind::enter, {}});
            ++p;
        } else if (b >= 0x01 && b <= 0x1A) {
            // Setting these two bits gives the lower-case letter: 0x03 becomes 0x63, 'c'.
            keys.push_back(Key::ctrl(char(b | 0x60)));
            ++p;
        } else if (b == escapeByte) {
            const bool introduced = p + 2 < bytes.size() && (bytes[p + 1] == '[' || bytes[p + 1] == 'O');
            std::size_t end = p + 2;
            // Skips the parameter bytes to reach the final one. For "ESC [5~" at p = 0, end goes
            // from 2 to 3, the parameters are "5" and decoding goes on at 4.
            while (introduced && end < bytes.size() && bytes[end] >= 0x30 && bytes[end] <= 0x3F)
                ++end;
            if (!introduced || end == bytes.size()) {
                // No final byte in this buffer: the introducer and parameters are read as characters.
                keys.push_back({Key::Kind::escape, {}});
                ++p;
                continue;
            }
            const std::string_view parameters(reinterpret_cast<const char*>(bytes.data()) + p + 2,
                                              end - p - 2);
            if (const auto kind = sequenceKey(bytes[end], parameters))
                keys.push_back({*kind, {}});
            // An unknown sequence is passed over as well, so that its bytes do not show up as
            // typed characters.
            p = end + 1;
        } else {
            std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            // A character cut off by the end of the buffer gets a shorter span, fails the validity
            // check and is dropped.
            n = std::min(n, bytes.size() - p);
            const auto sequence = bytes.subspan(p, n);
            if (isValidUtf8(sequence))
                keys.push_back(
                    Key::character(std::string(reinterpret_cast<const char*>(sequence.data()), n)));
            p += n;
        }
    }
    return keys;
}

std::size_t KeyParser::unfinishedCharacter(std::span<const std::uint8_t> bytes) {
    // Walks back over continuation bytes to the lead byte, so k counts the bytes of the last
    // character present. Ending in E2 82, k is 2 of 3 and both are kept; ending in E2 82 AC,
    // nothing is. Three steps are enough, because a four-byte character whose lead lies further
    // back is complete.
    for (std::size_t k = 1; k <= std::min<std::size_t>(3, bytes.size()); ++k) {
        const std::uint8_t b = bytes[bytes.size() - k];
        if ((b & 0xC0) == 0x80) {
            continue;
        }
        if (b < 0xC0) {
            return 0;
        }
        const std::size_t length = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        return length > k ? k : 0;
    }
    return 0;
}

namespace {

constexpr std::string_view pasteStart = "\x1b[200~";
constexpr std::string_view pasteEnd = "\x1b[201~";

// How many bytes at the end of `text` begin `mark` without completing it. A lone ESC is not counted: it
// is the Escape key, which must not wait for the next read.
std::size_t unfinishedMark(std::string_view text, std::string_view mark) {
    // Tries the longest start first and stops one short of the whole mark, which the caller has
    // already searched for. Text ending in "ESC [20" gives 4.
    for (std::size_t length = std::min(text.size(), mark.size() - 1); length >= 2; --length) {
        if (text.ends_with(mark.substr(0, length)))
            return length;
    }
    return 0;
}

// A paste as text: valid UTF-8, CR LF or a lone CR (what terminals send for a line break) as LF, and no
// control characters but tabs and line feeds.
std::string pastedText(const std::string& raw) {
    std::string valid;
    // Repair comes before the filter, which then works byte by byte: every byte of a non-ASCII
    // character is 0x80 or above and passes.
    appendRepairedUtf8(valid, std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
    std::string text;
    text.reserve(valid.size());
    for (std::size_t k = 0; k < valid.size(); ++k) {
        if (valid[k] == '\r') {
            text += '\n';
            if (k + 1 < valid.size() && valid[k + 1] == '\n')
                ++k;
        } else if (const auto byte = static_cast<unsigned char>(valid[k]);
                   (byte >= 0x20 && byte != 0x7F) || byte == '\t' || byte == '\n') {
            text += valid[k];
        }
    }
    return text;
}

} // namespace

std::vector<Key> KeyStream::typed(std::size_t count) {
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(pending_.data());
    // Decoding must come before the erase, since the span points into pending_.
    std::vector<Key> keys = parser_.parse(std::span(bytes, count));
    pending_.erase(0, count);
    return keys;
}

std::vector<Key> KeyStream::feed(std::span<const std::uint8_t> bytes) {
    // Left in place, a kept E2 followed by "ab" would be read as one invalid three-byte sequence
    // and take both letters with it.
    if (unfinished_ > 0 && !bytes.empty() && (bytes[0] & 0xC0) != 0x80) {
        // Not continued after all: the lone start is dropped, as the parser would drop it.
        pending_.erase(0, unfinished_);
    }
    unfinished_ = 0;
    pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<Key> keys;
    for (;;) {
        if (inPaste_) {
            const std::size_t end = pending_.find(pasteEnd);
            if (end == std::string::npos) {
                // The end mark may be split between reads, so its possible start stays in
                // pending_, where the next search can find it whole.
                const std::size_t kept = unfinishedMark(pending_, pasteEnd);
                pasted_.append(pending_, 0, pending_.size() - kept);
                pending_.erase(0, pending_.size() - kept);
                return keys;
            }
            pasted_.append(pending_, 0, end);
            pending_.erase(0, end + pasteEnd.size());
            // Converted only once complete, so a character or a CR LF pair split between reads is
            // joined first.
            keys.push_back(Key::paste(pastedText(pasted_)));
            pasted_.clear();
            inPaste_ = false;
            continue;
        }
        const std::size_t start = pending_.find(pasteStart);
        if (start == std::string::npos)
            break;
        std::vector<Key> before = typed(start);
        keys.insert(keys.end(), before.begin(), before.end());
        // The keys typed before the paste are already removed, so the mark now stands at the
        // front. The loop goes round again because one read can hold several pastes.
        pending_.erase(0, pasteStart.size());
        inPaste_ = true;
    }
    const auto* const data = reinterpret_cast<const std::uint8_t*>(pending_.data());
    // A kept mark start also covers arrow keys split after "ESC [": the next read's "A" completes
    // them. It leaves unfinished_ at 0, so the check at the top of the next feed does not drop it.
    std::size_t kept = unfinishedMark(pending_, pasteStart);
    if (kept == 0) {
        kept = KeyParser::unfinishedCharacter(std::span(data, pending_.size()));
        unfinished_ = kept;
    }
    std::vector<Key> rest = typed(pending_.size() - kept);
    keys.insert(keys.end(), rest.begin(), rest.end());
    return keys;
}

} // namespace tolvex
