/*
 * Rewrites the encoded words of a raw header value so that a parser can read them. Two separate
 * scans do this: padded only adds missing "=" to base64 words, while inUTF8 decodes words through
 * wordAt, joins neighbours of one charset into a run and writes the run back as a single UTF-8
 * base64 word. In both, `at` marks the first raw byte not yet dealt with, and text that forms no
 * complete encoded word is copied as it stands.
 */
#include "content/encoded_words.h"

#include "content/text_decoder.h"
#include "platform/ascii_text.h"

#include <glib.h>

#include <memory>
#include <optional>

namespace tolvex {
namespace {

// Offsets are into the raw value, with end just past the closing "?=". The bytes have the transfer
// encoding undone but are still in the named charset.
struct EncodedWord {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string charset;
    std::string bytes;
};

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lowercasedASCII(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// g_base64_decode drops an incomplete last group of four, so the padding is restored first: "w6k"
// becomes "w6k=" and gives the bytes C3 A9.
std::string base64Decoded(std::string_view text) {
    std::string padded(text);
    while (padded.size() % 4 != 0)
        padded += '=';
    gsize length = 0;
    std::unique_ptr<guchar, decltype(&g_free)> decoded(g_base64_decode(padded.c_str(), &length), &g_free);
    return decoded ? std::string(reinterpret_cast<const char*>(decoded.get()), length) : std::string();
}

// In this encoding "_" stands for a blank. A "=" without two hex digits after it is kept
// literally, so "a_=41=" gives "a A=".
std::string quotedDecoded(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '_') {
            out += ' ';
        } else if (text[at] == '=' && at + 2 < text.size() && hexValue(text[at + 1]) >= 0 &&
                   hexValue(text[at + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[at + 1]) * 16 + hexValue(text[at + 2]));
            at += 2;
        } else {
            out += text[at];
        }
    }
    return out;
}

// The encoded word at `start` ("=?charset?B?text?=", the charset perhaps with "*language").
std::optional<EncodedWord> wordAt(std::string_view raw, std::size_t start) {
    const std::size_t charsetEnd = raw.find('?', start + 2);
    if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= raw.size() || raw[charsetEnd + 2] != '?')
        return std::nullopt;
    const char encoding = lowercasedASCII(raw[charsetEnd + 1]);
    if (encoding != 'b' && encoding != 'q')
        return std::nullopt;
    const std::size_t textStart = charsetEnd + 3;
    // Starting after the third "?" matters for texts that open with an escape: in
    // "=?utf-8?Q?=C3=A9?=" the "?=" before C3 would otherwise be taken for the end.
    const std::size_t end = raw.find("?=", textStart);
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view text = raw.substr(textStart, end - textStart);
    if (text.find_first_of(" \t\r\n") != std::string_view::npos)
        return std::nullopt;
    std::string_view charset = raw.substr(start + 2, charsetEnd - start - 2);
    charset = charset.substr(0, charset.find('*'));
    return EncodedWord{start, end + 2, lowercasedASCII(charset),
                       encoding == 'b' ? base64Decoded(text) : quotedDecoded(text)};
}

bool onlyBlanks(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

} // namespace

std::string EncodedWords::inUTF8(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t at = 0;
    std::optional<EncodedWord> run;
    const auto flush = [&] {
        if (!run)
            return;
        const std::string text = TextDecoder::decodeReplacing(run->bytes, run->charset);
        std::unique_ptr<gchar, decltype(&g_free)> encoded(
            g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size()), &g_free);
        out.append("=?utf-8?B?").append(encoded ? encoded.get() : "").append("?=");
        at = run->end;
        run.reset();
    };
    std::size_t search = 0;
    while (true) {
        const std::size_t start = raw.find("=?", search);
        if (start == std::string_view::npos)
            break;
        std::optional<EncodedWord> word = wordAt(raw, start);
        if (!word) {
            search = start + 2;
            continue;
        }
        search = word->end;
        // Joining the bytes before decoding saves a character split between words:
        // "=?utf-8?B?ww==?= =?utf-8?B?qQ==?=" holds C3 and A9 and comes out as "=?utf-8?B?w6k=?=".
        // The blanks between joined words are dropped.
        if (run && run->charset == word->charset && onlyBlanks(raw.substr(run->end, start - run->end))) {
            run->bytes += word->bytes;
            run->end = word->end;
        } else {
            // flush writes the previous run and moves `at` past it, so it has to come before the
            // text between the two words is copied.
            flush();
            out.append(raw.substr(at, start - at));
            run = std::move(word);
        }
    }
    flush();
    out.append(raw.substr(std::min(at, raw.size())));
    return out;
}

bool EncodedWords::lacksPadding(std::string_view raw) {
    return raw.find("=?") != std::string_view::npos && padded(raw) != raw;
}

std::string EncodedWords::padded(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t start = raw.find("=?", at);
        if (start == std::string_view::npos) {
            break;
        }
        // =?charset?B?text?=
        const std::size_t charsetEnd = raw.find('?', start + 2);
        if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= raw.size() ||
            raw[charsetEnd + 2] != '?') {
            out.append(raw.substr(at, start + 2 - at));
            at = start + 2;
            continue;
        }
        const char encoding = raw[charsetEnd + 1];
        const std::size_t textStart = charsetEnd + 3;
        const std::size_t end = raw.find("?=", textStart);
        if (end == std::string_view::npos) {
            break;
        }
        out.append(raw.substr(at, end - at));
        if (encoding == 'B' || encoding == 'b') {
            const std::size_t length = end - textStart;
            // A text of 3 characters, such as "w6k", needs one "=", and a remainder of 2 needs
            // two. A remainder of 1 is left alone, since a single character cannot hold a whole
            // byte.
            if (length % 4 == 2) {
                out += "==";
            } else if (length % 4 == 3) {
                out += '=';
            }
        }
        out += "?=";
        at = end + 2;
    }
    out.append(raw.substr(std::min(at, raw.size())));
    return out;
}

} // namespace tolvex
