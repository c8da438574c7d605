/*
 * Turns one entry of the release list into an AppRelease, or into nothing. parse reads each field
 * through textField, rejects the entry unless the three required ones pass their pattern checks,
 * and then fills in the optional ones, which cannot reject it. The patterns are matched by hand:
 * isDottedNumber serves both the version and the middle of the file name.
 */
#include "net/http/app_release.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

namespace tolvex {

namespace {

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Dot-separated runs of ASCII digits, each non-empty, between `fewest` and `most` of them.
bool isDottedNumber(std::string_view text, int fewest, int most) {
    int groups = 0;
    std::size_t position = 0;
    while (true) {
        const std::size_t start = position;
        while (position < text.size() && isAsciiDigit(text[position])) {
            ++position;
        }
        // A run without digits fails here, which covers an empty text, a leading dot, "1..2" and a
        // trailing dot: after each dot the loop comes back and needs a digit.
        if (position == start) {
            return false;
        }
        ++groups;
        if (position == text.size()) {
            // The number of groups is judged only at the end of the text: "1.2.3" has 3, which
            // passes for 1 to 4. Digits are never converted, so a long run cannot overflow.
            return groups >= fewest && groups <= most;
        }
        if (text[position] != '.') {
            return false;
        }
        ++position;
    }
}

// The first `count` characters (code points) of a UTF-8 text.
std::string leadingCharacters(const std::string& text, std::size_t count) {
    std::size_t position = 0;
    for (std::size_t taken = 0; taken < count && position < text.size(); ++taken) {
        ++position;
        // Bytes of the form 10xxxxxx continue a character and are taken along with its first byte,
        // so the cut never splits one. A count of 1 on "é1" keeps two bytes.
        while (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) {
            ++position;
        }
    }
    return text.substr(0, position);
}

// A field of another JSON type counts as missing, so a number is not turned into text.
std::optional<std::string> textField(const nlohmann::json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

} // namespace

bool AppRelease::isVersion(const std::string& text) {
    return isDottedNumber(text, 1, 4);
}

bool AppRelease::isFileName(const std::string& text) {
    constexpr std::string_view prefix = "TolvexMail-";
    constexpr std::string_view suffix = ".dmg";
    // The length check also keeps the subtraction below from wrapping around.
    if (text.size() < prefix.size() + suffix.size() || !text.starts_with(prefix) || !text.ends_with(suffix)) {
        return false;
    }
    const std::string_view middle =
        std::string_view(text).substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    // At least two groups are needed here, unlike in isVersion: a middle of "1.4" passes, "7" does
    // not.
    return isDottedNumber(middle, 2, 4);
}

// Upper-case hex digits are rejected, so equal digests are equal texts.
bool AppRelease::isSha256Digest(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f'); });
}

std::optional<AppRelease> AppRelease::parse(const nlohmann::json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    const std::optional<std::string> version = textField(entry, "version");
    const std::optional<std::string> file = textField(entry, "file");
    const std::optional<std::string> sha256 = textField(entry, "sha256");
    if (!version || !isVersion(*version) || !file || !isFileName(*file) || !sha256 ||
        !isSha256Digest(*sha256)) {
        return std::nullopt;
    }
    AppRelease release;
    release.version = *version;
    release.file = *file;
    release.sha256 = *sha256;
    // Missing optional fields become empty texts; build is kept at full length.
    release.build = textField(entry, "build").value_or("");
    release.date = leadingCharacters(textField(entry, "date").value_or(""), 10);
    release.minimumSystem = leadingCharacters(textField(entry, "minimumSystem").value_or(""), 12);
    return release;
}

} // namespace tolvex
