/*
 * Builds the initials in two steps: cut up to two words out of the name or address, then take and
 * upper-case the first character of each. Plain ASCII words are handled directly, and ICU is used
 * for the others.
 */
#include "app/theme/avatar_initials.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tolvex {
namespace {

bool separates(char c) {
    return c == ' ' || c == '.' || c == '@' || c == '_';
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::vector<std::string_view> firstTwoWords(std::string_view source) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < source.size() && words.size() < 2) {
        while (start < source.size() && separates(source[start])) {
            ++start;
        }
        std::size_t end = start;
        while (end < source.size() && !separates(source[end])) {
            ++end;
        }
        // Nothing is left after trailing separators, so no empty word is added;
        // firstCharacterUpperCased reads word[0] and relies on that.
        if (end > start) {
            words.push_back(source.substr(start, end - start));
        }
        start = end;
    }
    return words;
}

// One per thread: making a break iterator costs far more than using it.
icu::BreakIterator* characterBreaks() {
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // A failure is kept as null for the life of the thread, and the caller then does without
        // the iterator.
        return U_FAILURE(status) ? nullptr : std::move(made);
    }();
    return iterator.get();
}

std::string firstCharacterUpperCased(std::string_view word) {
    if (isAscii(word)) {
        // A CR LF pair is the only ASCII character of two code points.
        const std::size_t length = word.size() > 1 && word[0] == '\r' && word[1] == '\n' ? 2 : 1;
        std::string first(word.substr(0, length));
        if (first[0] >= 'a' && first[0] <= 'z') {
            first[0] = static_cast<char>(first[0] - 'a' + 'A');
        }
        return first;
    }
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
    // One code point is the fallback when there is no iterator; otherwise the boundary found below
    // also takes in combining marks.
    int32_t end = unicode.moveIndex32(0, 1);
    if (icu::BreakIterator* breaks = characterBreaks()) {
        // The iterator outlives this call but the text does not, so the text must be set anew
        // before each use.
        breaks->setText(unicode);
        const int32_t next = breaks->following(0);
        if (next != icu::BreakIterator::DONE) {
            end = next;
        }
    }
    icu::UnicodeString first(unicode, 0, end);
    // The root locale keeps the result independent of the user's language, such as Turkish with
    // its dotted capital I.
    first.toUpper(icu::Locale::getRoot());
    std::string out;
    first.toUTF8String(out);
    return out;
}

} // namespace

std::string avatarInitials(std::string_view name, std::string_view address) {
    // Only an empty name falls back to the address: a name of "..." gives "?".
    const std::string_view source = name.empty() ? address : name;
    std::string initials;
    for (const std::string_view word : firstTwoWords(source)) {
        initials += firstCharacterUpperCased(word);
    }
    return initials.empty() ? "?" : initials;
}

} // namespace tolvex
