// Runs PCRE2 for the class: the constructor compiles the pattern once, and each matching call then
// makes its own match data, so one object can serve several threads. matchWhole and replaceAll
// pass captures on through groupsOf, and removeAll is built on replaceAll. A PCRE2 error during a
// match is treated as no match and is not reported to the caller.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "privacy/pcre_pattern.h"

#include <pcre2.h>

#include <stdexcept>

namespace tolvex {

struct PcrePattern::Code {
    pcre2_code* code = nullptr;
    ~Code() {
        if (code)
            pcre2_code_free(code);
    }
};

namespace {

struct MatchData {
    pcre2_match_data* data;
    explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
        if (!data)
            throw std::bad_alloc();
    }
    ~MatchData() { pcre2_match_data_free(data); }
};

// count is PCRE2's return value, one more than the highest group that was set. Groups after that
// are missing from the list instead of being none: (a)|(b) gives two entries for "a", but three
// for "b", the second of them none.
std::vector<std::optional<std::string>> groupsOf(std::string_view text, const MatchData& match, int count) {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
    std::vector<std::optional<std::string>> groups;
    for (int i = 0; i < count; ++i) {
        if (ovector[2 * i] == PCRE2_UNSET)
            groups.emplace_back(std::nullopt);
        else
            groups.emplace_back(
                std::string(text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i])));
    }
    return groups;
}

} // namespace

PcrePattern::PcrePattern(std::string_view pattern, LetterCase letterCase) : code_(std::make_unique<Code>()) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    const std::uint32_t options =
        PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (letterCase == LetterCase::ignored ? PCRE2_CASELESS : 0);
    code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                                &offset, nullptr);
    if (!code_->code)
        throw std::logic_error("Bad regular expression: " + std::string(pattern));
    // A speed-up that may fail without harm: pcre2_match then uses the interpreter.
    pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE);
}

// Defined here because unique_ptr needs the complete Code type to destroy it.
PcrePattern::~PcrePattern() = default;

std::optional<std::vector<std::optional<std::string>>> PcrePattern::matchWhole(std::string_view text) const {
    MatchData match(code_->code);
    // Anchoring both ends inside the engine lets it backtrack to a whole match: a|ab matches "ab",
    // where a plain search would settle for "a".
    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                               PCRE2_ANCHORED | PCRE2_ENDANCHORED, match.data, nullptr);
    if (rc <= 0)
        return std::nullopt;
    return groupsOf(text, match, rc);
}

bool PcrePattern::found(std::string_view text) const {
    MatchData match(code_->code);
    return pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match.data,
                       nullptr) > 0;
}

std::string PcrePattern::replaceAll(
    std::string_view text,
    const std::function<std::string(const std::vector<std::optional<std::string>>&)>& replacement) const {
    MatchData match(code_->code);
    std::string out;
    std::size_t position = 0;
    // The full text is passed with an offset, so lookbehinds see what came before. The end
    // position is tried too, for an empty match: replacing x* by "-" turns "ax" into "-a--".
    while (position <= text.size()) {
        const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                   position, 0, match.data, nullptr);
        if (rc <= 0)
            break;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
        out.append(text.substr(position, ovector[0] - position));
        out += replacement(groupsOf(text, match, rc));
        if (ovector[1] == ovector[0]) {
            // An empty match: copy one byte and go on, so the loop always advances.
            if (ovector[1] < text.size())
                out += text[ovector[1]];
            position = ovector[1] + 1;
        } else {
            position = ovector[1];
        }
    }
    if (position < text.size())
        out.append(text.substr(position));
    return out;
}

std::pair<std::string, int> PcrePattern::removeAll(std::string_view text) const {
    int count = 0;
    std::string out = replaceAll(text, [&](const auto&) {
        ++count;
        return std::string();
    });
    return {std::move(out), count};
}

} // namespace tolvex
