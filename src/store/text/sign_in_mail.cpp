/*
 * Decides whether a mail is about signing in and pulls out its one-time code. Two ways of looking
 * at text work side by side: phrase tables searched as plain substrings of folded text, and two
 * PCRE2 patterns, one for keywords and one for code shapes, run on the text as given.
 * SignInMail::findCode joins the patterns by accepting a code shape only when a keyword stands
 * near it, and both isSignInMail and extractCode build on it. Distances and body limits are
 * counted in grapheme clusters, which characterBoundaries turns into byte offsets through ICU. The
 * compiled patterns are shared by all threads, while match data and break iterators are not.
 */
#include "store/text/sign_in_mail.h"

#include "store/text/case_folding.h"

// Must come before pcre2.h: it maps the generic pcre2_ names to the 8-bit library, which takes the
// UTF-8 bytes of a std::string_view.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace tolvex {

namespace {

// Substrings of the folded subject.
constexpr std::array<std::string_view, 50> signInSubjectPhrases = {
    "verification code",
    "security code",
    "login code",
    "log-in code",
    "sign-in code",
    "sign in code",
    "signin code",
    "one-time",
    "one time pass",
    "otp",
    "passcode",
    "access code",
    "confirmation code",
    "authentication code",
    "2fa",
    "two-factor",
    "two factor",
    "is your code",
    "your code",
    "magic link",
    "sign-in link",
    "sign in link",
    "login link",
    "log in to",
    "sign in to",
    "reset your password",
    "password reset",
    "reset password",
    "forgot your password",
    "change your password",
    "set your password",
    "verify your email",
    "verify your device",
    "verify your identity",
    "confirm your email",
    "verify your account",
    "confirm your account",
    "recovery code",
    "backup code",
    "new sign-in",
    "new login",
    "security alert",
    "bestätigungscode",
    "sicherheitscode",
    "passwort zurücksetzen",
    "code de vérification",
    "réinitialis",
    "código de verificación",
    "restablecer",
    "contraseña",
};

// Substrings of the folded preview and body.
constexpr std::array<std::string_view, 50> signInBodyPhrases = {
    "verification code",
    "security code",
    "login code",
    "log-in code",
    "sign-in code",
    "sign in code",
    "authentication code",
    "confirmation code",
    "access code",
    "one-time",
    "one time pass",
    "passcode",
    "recovery code",
    "backup code",
    "magic link",
    "sign-in link",
    "sign in link",
    "login link",
    "log-in link",
    "reset your password",
    "password reset",
    "reset password",
    "choose a new password",
    "set your password",
    "set a new password",
    "create a new password",
    "temporary password",
    "forgot your password",
    "verify your email",
    "confirm your email",
    "verify your account",
    "confirm your account",
    "verify your device",
    "verify your identity",
    "click here to sign in",
    "click to sign in",
    "link to sign in",
    "link to log in",
    "button to sign in",
    "button to log in",
    "two-factor",
    "2fa code",
    "bestätigungscode",
    "sicherheitscode",
    "passwort zurücksetzen",
    "code de vérification",
    "réinitialiser votre mot de passe",
    "código de verificación",
    "restablecer tu contraseña",
    "restablecer su contraseña",
};

// Matched as whole words in any case, unlike the phrase tables above. Listing "code" before
// "codes" does no harm: when the letter after "code" fails the closing lookahead, the engine goes
// on to the next alternative.
constexpr std::array<std::string_view, 11> codeKeywords = {
    "code",
    "codes",
    "passcode",
    "otp",
    "pin",
    "one-time",
    "verification",
    "código",
    "bestätigungscode",
    "sicherheitscode",
    "vérification",
};

// Subject words that let a code found in the subject alone mark a sign-in mail.
constexpr std::array<std::string_view, 3> subjectCodeWords = {"code", "código", "pin"};

// These limits count grapheme clusters, not bytes, so they cannot be used as string offsets
// directly.
constexpr std::size_t kDetectionCharacters = 4000;
constexpr std::size_t kExtractionCharacters = 1500;
// Applied on each side of a candidate code, not as a total.
constexpr std::size_t kKeywordWindowCharacters = 80;

// Three shapes: "123 456" or "123-456", a run of 4 to 8 digits, and "AB1-2CD". The lookarounds
// turn away pieces of longer things: "#48213" fails on the sign before it, a run of nine digits
// has a digit on one side wherever it is cut, and "1234.50" fails because a digit follows the
// point, while "1234." at the end of a sentence passes.
constexpr std::string_view kCodePattern =
    R"((?<![\d\p{L}#/.,:-])(\d{3}[ -]\d{3}|\d{4,8}|[A-Z0-9]{3}-[A-Z0-9]{3})(?![\d\p{L}/%]|[.,]\d))";

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using Pattern = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// Each keyword as a literal: every ASCII character that is not a letter or digit is escaped.
std::string escapedLiteral(std::string_view text) {
    std::string escaped;
    for (const char character : text) {
        // A negative char passed to std::isalnum is undefined behaviour, hence the cast. Bytes
        // from 0x80 up are parts of UTF-8 sequences and go through untouched, since a backslash
        // between them would break the character. "one-time" becomes "one\-time".
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x80 && !std::isalnum(byte)) {
            escaped += '\\';
        }
        escaped += character;
    }
    return escaped;
}

// The alternatives sit in capture group 1, which firstMatch reads. The lookarounds demand whole
// words: "code:" matches, "barcode" does not.
std::string keywordPattern() {
    std::string pattern = R"((?<![\p{L}\d])()";
    for (std::size_t i = 0; i < codeKeywords.size(); ++i) {
        if (i > 0) {
            pattern += '|';
        }
        pattern += escapedLiteral(codeKeywords[i]);
    }
    return pattern + R"()(?![\p{L}\d]))";
}

// A pattern that does not compile is a programming error, not a run-time condition.
Pattern compile(std::string_view source, uint32_t extraOptions) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // Invalid UTF-8 in mail text must not stop matching; \d and \p{L} follow Unicode.
    const uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | extraOptions;
    Pattern pattern(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options,
                                  &errorCode, &errorOffset, nullptr));
    // The message goes to stderr before the abort, with the byte offset in the pattern where
    // compilation stopped.
    if (!pattern) {
        std::array<PCRE2_UCHAR, 256> message{};
        pcre2_get_error_message(errorCode, message.data(), message.size());
        std::fprintf(stderr, "sign-in mail pattern does not compile at %zu: %s\n", errorOffset,
                     reinterpret_cast<const char*>(message.data()));
        std::abort();
    }
    pcre2_jit_compile(pattern.get(), PCRE2_JIT_COMPLETE); // optional speed-up; the interpreter remains
    return pattern;
}

// Keywords ignore case because findCode receives unfolded text. The code pattern keeps case, so
// "AB1-2CD" counts and "ab1-2cd" does not.
struct Patterns {
    Pattern keyword = compile(keywordPattern(), PCRE2_CASELESS);
    Pattern code = compile(kCodePattern, 0);
};

// A function-local static is initialised once even when several threads arrive together. Matching
// only reads the compiled patterns, so no lock is needed afterwards.
const Patterns& patterns() {
    static const Patterns shared;
    return shared;
}

// Byte range of a match's capture group 1 (the keyword or the code of either pattern).
struct Match {
    std::size_t start = 0;
    // One past the last byte, so end - start is the length.
    std::size_t end = 0;
};

// The first match of `pattern` in `text` at or after byte `offset`.
std::optional<Match> firstMatch(const Pattern& pattern, std::string_view text, std::size_t offset) {
    // Match data is written during matching, so each call makes its own instead of sharing one
    // between threads.
    const MatchData data(pcre2_match_data_create_from_pattern(pattern.get(), nullptr));
    if (!data) {
        throw std::bad_alloc();
    }
    // Passing the whole text with an offset, not a shortened view, lets the lookbehind see what
    // precedes the offset and keeps the returned positions relative to `text`.
    const int result = pcre2_match(pattern.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                   offset, 0, data.get(), nullptr);
    if (result < 2) { // no match, an error, or no group 1
        return std::nullopt;
    }
    // The vector holds pairs of offsets: entries 0 and 1 are the whole match, 2 and 3 are group 1.
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    if (ovector[2] == PCRE2_UNSET) {
        return std::nullopt;
    }
    return Match{ovector[2], ovector[3]};
}

bool containsKeyword(std::string_view text) {
    return firstMatch(patterns().keyword, text, 0).has_value();
}

// Byte offsets of the first `limit` + 1 grapheme cluster boundaries of `text` (0 first; the text's end last
// when it is reached).
std::vector<std::size_t> characterBoundaries(std::string_view text, std::size_t limit) {
    // The result is never empty. firstCharacters subtracts one from its size, and findCode takes
    // an empty vector to mean "not computed yet".
    std::vector<std::size_t> boundaries{0};
    if (text.empty()) {
        return boundaries;
    }
    UErrorCode status = U_ZERO_ERROR;
    // A break iterator carries its position and text, so each thread keeps its own and reuses it.
    // Creation runs only on a thread's first call; if it fails, the pointer stays null and later
    // calls take the fallback too, which is why the pointer is tested as well as the status.
    thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Over a UTF-8 UText the iterator reports native indexes, which are byte offsets, so no
    // conversion from UTF-16 is needed.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (!iterator || U_FAILURE(status)) {
        // Without ICU's data every code point start counts as a character.
        utext_close(utext);
        // Bytes of the form 10xxxxxx continue a code point and are skipped. For the two bytes C3
        // A9, index 1 is a continuation and index 2 is the end, giving the boundaries 0 and 2.
        // Testing for the end first keeps text[i] in range.
        for (std::size_t i = 1; i <= text.size() && boundaries.size() <= limit; ++i) {
            if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                boundaries.push_back(i);
            }
        }
        return boundaries;
    }
    iterator->setText(utext, status);
    for (int32_t next = iterator->next(); next != icu::BreakIterator::DONE && boundaries.size() <= limit;
         next = iterator->next()) {
        boundaries.push_back(static_cast<std::size_t>(next));
    }
    // Detach the iterator from the text before the text goes away.
    UText* empty = utext_openUTF8(nullptr, "", 0, &status);
    iterator->setText(empty, status);
    utext_close(empty);
    utext_close(utext);
    return boundaries;
}

// Boundary number `count` is the end of that many characters. For "ab" and a count of 4000 the
// boundaries are 0, 1, 2, so the index is held to 2 and the whole text comes back. The result is a
// view into `text`.
std::string_view firstCharacters(std::string_view text, std::size_t count) {
    const std::vector<std::size_t> boundaries = characterBoundaries(text, count);
    return text.substr(0, boundaries[std::min(count, boundaries.size() - 1)]);
}

bool containsAny(std::string_view folded, const auto& phrases) {
    return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view phrase) {
        return folded.find(phrase) != std::string_view::npos;
    });
}

// Both ends of the range count as years. The length is in bytes, so "123 456" is turned away at
// once.
bool isFourDigitYear(std::string_view candidate) {
    if (candidate.size() != 4 ||
        !std::all_of(candidate.begin(), candidate.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const int number = std::atoi(std::string(candidate).c_str());
    return number >= 1990 && number <= 2100;
}

} // namespace

std::optional<std::string> SignInMail::findCode(std::string_view text) {
    // Without a keyword anywhere no window can contain one, so the costlier search for candidates
    // is skipped.
    if (!containsKeyword(text)) {
        return std::nullopt;
    }
    std::vector<std::size_t> boundaries; // computed on the first candidate
    std::vector<std::string> found;
    std::size_t offset = 0;
    while (const std::optional<Match> match = firstMatch(patterns().code, text, offset)) {
        // The second operand guarantees that every round moves forward, so the loop ends.
        offset = std::max(match->end, offset + 1);
        const std::string_view candidate = text.substr(match->start, match->end - match->start);
        if (isFourDigitYear(candidate)) {
            continue;
        }
        if (boundaries.empty()) {
            // No text has more characters than bytes, so this limit yields all boundaries.
            boundaries = characterBoundaries(text, text.size());
        }
        // Character index of the cluster holding the candidate's first byte, and of the boundary at or
        // after its end.
        const auto first = std::upper_bound(boundaries.begin(), boundaries.end(), match->start) - 1;
        const auto last = std::lower_bound(boundaries.begin(), boundaries.end(), match->end);
        // Steps back at most 80 characters and never past the start: a candidate at character 200
        // gets a window from 120, one at character 10 from 0.
        const std::size_t windowStart =
            *(first - std::min<std::ptrdiff_t>(first - boundaries.begin(), kKeywordWindowCharacters));
        // The last element is the final boundary, so the step forward is limited to the elements
        // that remain and never reaches end().
        const std::size_t windowEnd =
            last == boundaries.end()
                ? text.size()
                : *(last + std::min<std::ptrdiff_t>(boundaries.end() - 1 - last, kKeywordWindowCharacters));
        // A code repeated in the same spelling counts once. Spellings are compared as matched, so
        // "123 456" and "123456" are two different codes.
        if (containsKeyword(text.substr(windowStart, windowEnd - windowStart)) &&
            std::find(found.begin(), found.end(), candidate) == found.end()) {
            found.emplace_back(candidate);
        }
        if (offset >= text.size()) {
            break;
        }
    }
    // With several codes there is no telling which is meant, so the answer is none rather than a
    // guess.
    if (found.size() != 1) {
        return std::nullopt;
    }
    return found.front();
}

bool SignInMail::isSignInMail(std::string_view subject, std::string_view preview, std::string_view body) {
    const std::string foldedSubject = CaseFolding::fold(subject);
    if (containsAny(foldedSubject, signInSubjectPhrases)) {
        return true;
    }
    // The keywords of findCode are broader than this list: "Verification 123456" yields a code but
    // holds none of the three words, so the subject alone does not decide.
    if (findCode(subject) && containsAny(foldedSubject, subjectCodeWords)) {
        return true;
    }
    // Here a code near a keyword is enough by itself, with no further word required.
    if (!preview.empty() &&
        (containsAny(CaseFolding::fold(preview), signInBodyPhrases) || findCode(preview))) {
        return true;
    }
    // Bounds the folding and matching work on long bodies.
    const std::string_view head = firstCharacters(body, kDetectionCharacters);
    return !head.empty() && (containsAny(CaseFolding::fold(head), signInBodyPhrases) || findCode(head));
}

std::optional<std::string> SignInMail::extractCode(std::string_view subject, std::string_view body) {
    // A subject with several codes also yields none, and the search then goes on to the body.
    if (auto code = findCode(subject)) {
        return code;
    }
    return findCode(firstCharacters(body, kExtractionCharacters));
}

} // namespace tolvex
