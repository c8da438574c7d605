/*
 * Finds the border between new text and quoted history by cutting the message into lines and
 * scanning them from the top for the first marker line. Some markers are known by a pattern on
 * that line alone; others also depend on the lines below it. The lines on each side of the border
 * are then joined again and trimmed. Without a marker, or with nothing but white space above it,
 * the whole text is the body.
 */
#include "content/quoted_text.h"

#include "content/text_replacement.h"
#include "content/white_space.h"
#include "platform/ascii_text.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <memory>

namespace tolvex {
namespace {

// Owns one compiled pattern. Copying is deleted because two owners would free the same code twice.
class Pattern {
public:
    explicit Pattern(std::string_view source) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // PCRE2_MATCH_INVALID_UTF lets text with broken bytes be searched instead of ending in an
        // error. If compiling fails, `code_` is null and `found` answers false.
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                              PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    }
    ~Pattern() { pcre2_code_free(code_); }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    bool found(std::string_view text) const {
        if (code_ == nullptr) {
            return false;
        }
        // Match data is per call: the compiled code is shared between threads, match data is not.
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
            pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
        return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data.get(),
                           nullptr) >= 0;
    }

private:
    pcre2_code* code_ = nullptr;
};

// The anchors demand that the whole line fits: "On Monday Ann wrote:" matches, but not when more
// words follow the colon.
const Pattern& attributionPattern() {
    static const Pattern pattern("(?i)^\\s*(on\\s.+\\swrote:|am\\s.+\\sschrieb.*:|le\\s.+\\sa\\s+\xC3\xA9"
                                 "crit\\s*:|el\\s.+\\sescribi\xC3\xB3"
                                 "\\s*:|op\\s.+\\sschreef.*:)\\s*$");
    return pattern;
}

const Pattern& originalMessagePattern() {
    static const Pattern pattern("(?i)^\\s*(-{2,}\\s*original message\\s*-{2,}|from:\\s.+)$");
    return pattern;
}

const Pattern& forwardedPattern() {
    static const Pattern pattern("(?i)^\\s*-{2,}\\s*(forwarded message|begin forwarded message)");
    return pattern;
}

std::string joined(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) {
            out += '\n';
        }
        out += lines[i];
    }
    return out;
}

bool onlyBlanks(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Blank lines may stand between quoted ones, but an answer below fails the test; a later run that
// reaches the end can still pass.
bool quoteTailFrom(const std::vector<std::string>& lines, std::size_t index) {
    for (std::size_t k = index; k < lines.size(); ++k) {
        if (!lines[k].starts_with('>') && !onlyBlanks(lines[k])) {
            return false;
        }
    }
    return true;
}

std::optional<std::size_t> splitIndex(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Tested before the other markers and ends the search, so an attribution inside the
        // forwarded text cannot cut it.
        if (forwardedPattern().found(line)) {
            return std::nullopt;
        }
        if (attributionPattern().found(line)) {
            return i;
        }
        // Joins an attribution wrapped over two lines: "On Monday Ann" and "Lee wrote:" match
        // together, and the split falls on the first.
        if (lowercasedASCII(line).starts_with("on ")) {
            const std::string wrapped = i + 1 < lines.size() ? line + " " + lines[i + 1] : line;
            if (attributionPattern().found(wrapped)) {
                return i;
            }
        }
        // An ordinary sentence may begin with "From:", so that match needs date and subject lines
        // to confirm it.
        if (originalMessagePattern().found(line) && QuotedText::looksLikeHeaderBlock(lines, i)) {
            return i;
        }
        if (line.starts_with('>') && quoteTailFrom(lines, i)) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace

QuotedText::Split QuotedText::split(std::string_view text) {
    const std::string unified = replaceAll(text, "\r\n", "\n");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = unified.find('\n', start);
        lines.push_back(unified.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }

    // Built from the original text, so CRLF pairs survive here, while split halves hold plain line
    // feeds.
    const Split unsplit{std::string(WhiteSpace::trim(text)), std::nullopt};
    const std::optional<std::size_t> index = splitIndex(lines);
    if (!index) {
        return unsplit;
    }
    const std::string body(WhiteSpace::trim(joined(lines, 0, *index)));
    if (body.empty()) {
        return unsplit;
    }
    const std::string quoted(WhiteSpace::trim(joined(lines, *index, lines.size())));
    return Split{body, quoted.empty() ? std::nullopt : std::optional<std::string>(quoted)};
}

bool QuotedText::looksLikeHeaderBlock(const std::vector<std::string>& lines, std::size_t index) {
    if (index >= lines.size()) {
        return false;
    }
    if (lowercasedASCII(lines[index]).find("original message") != std::string::npos) {
        return true;
    }
    bool dated = false;
    bool subject = false;
    // The window includes the line at `index` itself, up to `index` + 5, and the two headers may
    // come in either order.
    for (std::size_t k = index; k < lines.size() && k <= index + 5; ++k) {
        const std::string line = lowercasedASCII(WhiteSpace::trimBlanks(lines[k]));
        dated = dated || line.starts_with("sent:") || line.starts_with("date:");
        subject = subject || line.starts_with("subject:");
    }
    return dated && subject;
}

} // namespace tolvex
