/*
 * Converts mailbox names between UTF-8 and the form IMAP sends, and makes a version fit for
 * display. Encoding splits the text into code points, collects those outside printable ASCII as
 * UTF-16 units and writes them as one run when a printable character or the end arrives. Decoding
 * walks the wire text, unpacks each run and joins surrogate pairs, and gives up on the whole name
 * at the first malformed part instead of returning half of it. Nothing is kept between calls.
 */
#include "net/imap/modified_utf7.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvex {
namespace {

// A character's position is its 6-bit value. This is base64 with "," in place of "/", which many
// servers use to separate folder levels.
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int alphabetIndex(char c) {
    const auto at = alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Never fails: a byte that starts no complete sequence becomes one U+FFFD and the scan moves on by
// that byte alone, so the text after it survives. The bytes C3 41 give U+FFFD and "A".
std::vector<char32_t> codePoints(std::string_view utf8) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        int length = byte < 0x80           ? 1
                     : (byte >> 5) == 0x6  ? 2
                     : (byte >> 4) == 0xE  ? 3
                     : (byte >> 3) == 0x1E ? 4
                                           : 0;
        // The length is checked here so that the loop below cannot read past the end.
        if (length == 0 || i + length > utf8.size()) {
            points.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits, and each further byte adds six. For E2 82
        // AC: 2, then 0x82, then 0x20AC, the euro sign.
        char32_t point = length == 1 ? byte : byte & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            point = (point << 6) | (next & 0x3F);
        }
        if (!valid || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            points.push_back(0xFFFD);
            ++i;
            continue;
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

void appendUTF8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

// Writes the collected units as one run and empties the list; with no units it writes nothing.
// U+00E9 is 16 bits, split into 000000, 001110 and 1001 padded to 100100, which gives "&AOk-".
void flushRun(std::string& out, std::vector<std::uint16_t>& units) {
    if (units.empty())
        return;
    out.push_back('&');
    std::uint32_t bits = 0;
    int count = 0;
    for (const std::uint16_t unit : units) {
        // At most 4 bits wait from the unit before, so no more than 20 are in use; older ones
        // shift out at the top and do no harm.
        bits = (bits << 16) | unit;
        count += 16;
        while (count >= 6) {
            count -= 6;
            out.push_back(alphabet[(bits >> count) & 0x3F]);
        }
    }
    if (count > 0)
        out.push_back(alphabet[(bits << (6 - count)) & 0x3F]);
    out.push_back('-');
    units.clear();
}

// The UTF-16 units of one "&...-" run, or nothing when it is malformed.
std::optional<std::vector<std::uint16_t>> decodeRun(std::string_view run) {
    std::vector<std::uint16_t> units;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : run) {
        const int value = alphabetIndex(c);
        if (value < 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 16) {
            count -= 16;
            units.push_back(static_cast<std::uint16_t>((bits >> count) & 0xFFFF));
        }
    }
    // What is left over must be padding: fewer than six bits, all zero, after at least one unit.
    // "AOk" has 18 bits, one unit and two zero bits left.
    if (count >= 6 || (bits & ((1u << count) - 1)) != 0 || units.empty())
        return std::nullopt;
    return units;
}

} // namespace

std::string ModifiedUTF7::encode(std::string_view utf8) {
    std::string out;
    std::vector<std::uint16_t> units;
    for (const char32_t point : codePoints(utf8)) {
        if (point >= 0x20 && point <= 0x7E) {
            // The open run has to go out before this character, or the two would change places.
            flushRun(out, units);
            out += point == '&' ? "&-" : std::string(1, static_cast<char>(point));
        } else if (point >= 0x10000) {
            // Beyond 16 bits a character takes two units. U+1F600 leaves 0xF600, whose upper bits
            // give D83D and whose lower ten give DE00.
            const char32_t v = point - 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(point));
        }
    }
    // A name that ends in a non-ASCII character still has an open run here.
    flushRun(out, units);
    return out;
}

std::string ModifiedUTF7::decode(std::string_view wire) {
    std::string out;
    for (std::size_t i = 0; i < wire.size();) {
        const char c = wire[i];
        if (static_cast<unsigned char>(c) >= 0x80)
            return std::string(wire);
        if (c != '&') {
            out.push_back(c);
            ++i;
            continue;
        }
        const auto end = wire.find('-', i + 1);
        if (end == std::string_view::npos)
            return std::string(wire);
        // An empty run, "&-", is how a plain "&" is written.
        if (end == i + 1) {
            out.push_back('&');
            i = end + 1;
            continue;
        }
        const auto units = decodeRun(wire.substr(i + 1, end - i - 1));
        if (!units)
            return std::string(wire);
        for (std::size_t k = 0; k < units->size(); ++k) {
            const std::uint16_t unit = (*units)[k];
            // A high surrogate counts only with a low one right after it, and both are consumed
            // together. One standing alone falls to the next branch, since UTF-8 has no form for
            // it.
            if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < units->size() && (*units)[k + 1] >= 0xDC00 &&
                (*units)[k + 1] <= 0xDFFF) {
                appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + ((*units)[k + 1] - 0xDC00));
                ++k;
            } else if (unit >= 0xD800 && unit <= 0xDFFF) {
                return std::string(wire);
            } else {
                appendUTF8(out, unit);
            }
        }
        i = end + 1;
    }
    return out;
}

std::string ModifiedUTF7::shownName(std::string_view wire) {
    std::string shown;
    // `decode` can hand back the raw wire bytes, so its result goes through codePoints again. The
    // second range holds the marks that change text direction, which could make a name read
    // differently from what it is.
    for (const char32_t point : codePoints(decode(wire))) {
        const bool control = point < 0x20 || (point >= 0x7F && point <= 0x9F);
        const bool direction = (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
        appendUTF8(shown, control || direction ? 0xFFFD : point);
    }
    return shown;
}

} // namespace tolvex
