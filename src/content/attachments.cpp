#include "content/attachments.h"

#include "content/message_part_reader.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <unordered_set>

namespace tolvex {

namespace {

constexpr int32_t kMaxCharacters = 200;
constexpr int32_t kMaxExtensionCharacters = 10;
// Linux file systems refuse longer names.
constexpr std::size_t kMaxBytes = 255;

icu::UnicodeString unicodeOf(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8Of(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// Walks the user-perceived characters of a text without copying them.
class CharacterBreaks {
public:
    explicit CharacterBreaks(const icu::UnicodeString& text) : text_(text) {
        UErrorCode status = U_ZERO_ERROR;
        breaks_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            breaks_.reset();
        } else {
            breaks_->setText(text_);
        }
    }

    // The offset after the first `count` characters; none when the text has fewer.
    std::optional<int32_t> after(int32_t count) const {
        if (count == 0) {
            return 0;
        }
        if (!breaks_) {
            // Without break rules every code point counts as one character.
            int32_t offset = 0;
            for (int32_t i = 0; i < count; ++i) {
                if (offset >= text_.length()) {
                    return std::nullopt;
                }
                offset = text_.moveIndex32(offset, 1);
            }
            return offset;
        }
        breaks_->first();
        const int32_t offset = breaks_->next(count);
        if (offset == icu::BreakIterator::DONE) {
            return std::nullopt;
        }
        return offset;
    }

    // The number of characters, counted up to `limit` + 1 at most.
    int32_t count(int32_t limit) const {
        for (int32_t counted = 0; counted <= limit; ++counted) {
            if (!exceeds(counted)) {
                return counted;
            }
        }
        return limit + 1;
    }

    // Whether the text has more than `count` characters; stops counting there.
    bool exceeds(int32_t count) const {
        const auto offset = after(count);
        return offset && *offset < text_.length();
    }

    // The longest run of whole characters from the start whose UTF-8 form fits in `budget` bytes.
    std::string prefixWithin(std::size_t budget) const {
        std::string result;
        int32_t start = 0;
        while (start < text_.length()) {
            int32_t end = 0;
            if (breaks_) {
                end = breaks_->following(start);
                if (end == icu::BreakIterator::DONE) {
                    break;
                }
            } else {
                end = text_.moveIndex32(start, 1);
            }
            std::string character;
            text_.tempSubStringBetween(start, end).toUTF8String(character);
            if (result.size() + character.size() > budget) {
                break;
            }
            result += character;
            start = end;
        }
        return result;
    }

private:
    const icu::UnicodeString& text_;
    std::unique_ptr<icu::BreakIterator> breaks_;
};

// The first `count` characters of the text (all of it when shorter).
icu::UnicodeString firstCharacters(const icu::UnicodeString& text, int32_t count) {
    const auto end = CharacterBreaks(text).after(count);
    return end ? icu::UnicodeString(text, 0, *end) : text;
}

struct SplitName {
    icu::UnicodeString rest;
    icu::UnicodeString extension;
};

// The extension is the text after the last full stop; none without one.
SplitName splitExtension(const icu::UnicodeString& name) {
    const int32_t dot = name.lastIndexOf(u'.');
    if (dot < 0) {
        return {name, {}};
    }
    return {name.tempSubStringBetween(0, dot), name.tempSubStringBetween(dot + 1)};
}

bool keepsExtension(const icu::UnicodeString& extension) {
    return !extension.isEmpty() && !CharacterBreaks(extension).exceeds(kMaxExtensionCharacters);
}

icu::UnicodeString withoutLeadingDotsAndDashes(const icu::UnicodeString& name) {
    int32_t begin = 0;
    while (begin < name.length() && (name.charAt(begin) == u'.' || name.charAt(begin) == u'-')) {
        ++begin;
    }
    return icu::UnicodeString(name, begin);
}

std::string lowercased(std::string_view text) {
    return utf8Of(unicodeOf(text).toLower(icu::Locale::getRoot()));
}

} // namespace

std::vector<MailAttachment> Attachments::extract(std::span<const std::uint8_t> raw) {
    std::vector<MailAttachment> attachments;
    const auto parts = MessagePartReader::parse(raw, MessagePartReader::Depth::topLevel,
                                                [](const MessagePart& part) { return part.isAttachment(); });
    if (!parts) {
        return attachments;
    }
    for (const MessagePart& part : *parts) {
        if (!part.isAttachment() || !part.content) {
            continue;
        }
        MailAttachment attachment;
        attachment.data = *part.content;
        attachment.mimeType = part.mediaType();
        // The fallback name is made only when the own one cleans away to nothing.
        attachment.filename =
            cleanFileName(part.filename ? std::string_view(*part.filename) : std::string_view());
        if (attachment.filename.empty()) {
            attachment.filename = safeFileName("", part.suggestedFilename());
        }
        if (attachment.mimeType == "message/rfc822" && !lowercased(attachment.filename).ends_with(".eml")) {
            // Cleaned again so that the added extension keeps the name within the limits.
            attachment.filename = cleanFileName(attachment.filename + ".eml");
        }
        attachment.id = static_cast<std::int64_t>(attachments.size());
        attachments.push_back(std::move(attachment));
    }
    return attachments;
}

bool Attachments::isLeftOutOfNames(std::int32_t character) {
    const int8_t category = u_charType(character);
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR || category == U_LINE_SEPARATOR ||
           category == U_PARAGRAPH_SEPARATOR;
}

std::string Attachments::cleanFileName(std::string_view name) {
    // 1. Control and format characters go; path separators and colons become dashes. Read straight
    // from the UTF-8 text (invalid sequences are U+FFFD), so that a huge name is held once.
    const auto length = static_cast<int32_t>(name.size());
    // Room for the whole name at once: growing by doubling would hold two copies.
    icu::UnicodeString mapped(length + 1, 0, 0);
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(name.data(), i, length, c);
        if (c < 0) {
            c = 0xFFFD;
        }
        if (isLeftOutOfNames(c)) {
            continue;
        }
        if (c == u'/' || c == u'\\' || c == u':') {
            mapped += u'-';
        } else {
            mapped.append(c);
        }
    }

    // 2. White space and line breaks trimmed at both ends.
    int32_t begin = 0;
    int32_t end = mapped.length();
    while (begin < end && u_isUWhiteSpace(mapped.char32At(begin))) {
        begin = mapped.moveIndex32(begin, 1);
    }
    while (end > begin && u_isUWhiteSpace(mapped.char32At(mapped.moveIndex32(end, -1)))) {
        end = mapped.moveIndex32(end, -1);
    }

    // 3. No leading full stops or dashes.
    while (begin < end && (mapped.charAt(begin) == u'.' || mapped.charAt(begin) == u'-')) {
        ++begin;
    }
    mapped.truncate(end);
    mapped.remove(0, begin);
    icu::UnicodeString& cleaned = mapped;

    // 4. At most 200 characters; a short extension survives. Counting stops at the limit, so a huge
    // name costs no more than its own length.
    if (CharacterBreaks(cleaned).exceeds(kMaxCharacters)) {
        const SplitName split = splitExtension(cleaned);
        if (!keepsExtension(split.extension)) {
            cleaned = firstCharacters(cleaned, kMaxCharacters);
        } else {
            const int32_t extensionLength = CharacterBreaks(split.extension).count(kMaxExtensionCharacters);
            icu::UnicodeString shortened = firstCharacters(split.rest, kMaxCharacters - 1 - extensionLength);
            shortened += u'.';
            shortened += split.extension;
            cleaned = shortened;
        }
    }

    // And at most 255 bytes, again keeping a short extension.
    std::string result = utf8Of(cleaned);
    if (result.size() > kMaxBytes) {
        const SplitName split = splitExtension(cleaned);
        const std::string extension = utf8Of(split.extension);
        std::string stem;
        if (keepsExtension(split.extension) && extension.size() + 2 <= kMaxBytes) {
            stem = CharacterBreaks(split.rest).prefixWithin(kMaxBytes - 1 - extension.size());
        }
        result = stem.empty() ? CharacterBreaks(cleaned).prefixWithin(kMaxBytes) : stem + "." + extension;
        result = utf8Of(withoutLeadingDotsAndDashes(unicodeOf(result)));
    }
    return result;
}

std::string Attachments::safeFileName(std::string_view name, std::string_view fallback) {
    std::string cleaned = cleanFileName(name);
    if (!cleaned.empty()) {
        return cleaned;
    }
    cleaned = cleanFileName(fallback);
    if (!cleaned.empty()) {
        return cleaned;
    }
    return "attachment";
}

Attachments::Handling Attachments::handling(std::string_view filename) {
    static const std::unordered_set<std::string> runs = {
        "app",
        "command",
        "terminal",
        "tool",
        "sh",
        "zsh",
        "bash",
        "csh",
        "ksh",
        "fish",
        "py",
        "pyc",
        "rb",
        "pl",
        "php",
        "js",
        "mjs",
        "scpt",
        "scptd",
        "applescript",
        "workflow",
        "action",
        "shortcut",
        "jar",
        "jnlp",
        "class",
        "pkg",
        "mpkg",
        "dmg",
        "iso",
        "img",
        "sparseimage",
        "exe",
        "bat",
        "cmd",
        "com",
        "msi",
        "vbs",
        "vbe",
        "jse",
        "wsf",
        "wsh",
        "ps1",
        "lnk",
        "scr",
        "pif",
        "hta",
        "cpl",
        "reg",
        "mobileconfig",
        "configprofile",
        "prefpane",
        "osax",
        "kext",
        "plugin",
        "bundle",
        "dylib",
        "docm",
        "dotm",
        "xlsm",
        "xltm",
        "xlam",
        "pptm",
        "potm",
        "ppam",
        "sldm",
        "alfredworkflow",
        "safariextz",
        "appex",
        "ipa",
        "apk",
        "deb",
        "rpm",
        "run",
        "desktop",
        "appimage",
        "flatpakref",
        "flatpakrepo",
        "snap",
        "so",
        "bin",
        "x86_64",
        "pyz",
        "pyw",
    };
    static const std::unordered_set<std::string> web = {
        "html",       "htm",    "xhtml",   "xht", "shtml",   "svg",         "svgz", "mht", "mhtml",
        "webarchive", "webloc", "inetloc", "url", "fileloc", "webbookmark", "xml",  "xsl", "xslt",
    };

    std::string name = lowercased(filename);
    const auto begin = name.find_first_not_of(". ");
    if (begin == std::string::npos) {
        return Handling::ordinary;
    }
    name = name.substr(begin, name.find_last_not_of(". ") - begin + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) {
        return Handling::ordinary;
    }
    const std::string extension = name.substr(dot + 1);
    if (runs.contains(extension)) {
        return Handling::runs;
    }
    if (web.contains(extension)) {
        return Handling::web;
    }
    return Handling::ordinary;
}

} // namespace tolvex
