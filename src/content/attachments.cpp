#include "content/attachments.h"

#include "content/message_part_reader.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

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

// The user-perceived characters of the text.
std::vector<icu::UnicodeString> characters(const icu::UnicodeString& text) {
    std::vector<icu::UnicodeString> result;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        // Without break rules every code point counts as one character.
        for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
            result.push_back(text.tempSubStringBetween(i, text.moveIndex32(i, 1)));
        }
        return result;
    }
    breaks->setText(text);
    for (int32_t start = breaks->first(), end = breaks->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaks->next()) {
        result.push_back(text.tempSubStringBetween(start, end));
    }
    return result;
}

icu::UnicodeString joined(const std::vector<icu::UnicodeString>& pieces, std::size_t count) {
    icu::UnicodeString result;
    for (std::size_t i = 0; i < count && i < pieces.size(); ++i) {
        result += pieces[i];
    }
    return result;
}

// The longest run of whole characters from the start whose UTF-8 form fits in `budget` bytes.
std::string prefixWithin(const icu::UnicodeString& text, std::size_t budget) {
    std::string result;
    for (const auto& character : characters(text)) {
        const std::string bytes = utf8Of(character);
        if (result.size() + bytes.size() > budget) {
            break;
        }
        result += bytes;
    }
    return result;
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
    return !extension.isEmpty() &&
           static_cast<int32_t>(characters(extension).size()) <= kMaxExtensionCharacters;
}

icu::UnicodeString withoutLeadingDotsAndDashes(icu::UnicodeString name) {
    while (!name.isEmpty() && (name.charAt(0) == u'.' || name.charAt(0) == u'-')) {
        name.remove(0, 1);
    }
    return name;
}

std::string lowercased(std::string_view text) {
    return utf8Of(unicodeOf(text).toLower(icu::Locale::getRoot()));
}

} // namespace

std::vector<MailAttachment> Attachments::extract(std::span<const std::uint8_t> raw) {
    std::vector<MailAttachment> attachments;
    const auto parts = MessagePartReader::parse(raw, MessagePartReader::Depth::topLevel);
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
        attachment.filename = safeFileName(part.filename.value_or(""), part.suggestedFilename());
        if (attachment.mimeType == "message/rfc822" && !lowercased(attachment.filename).ends_with(".eml")) {
            // Cleaned again so that the added extension keeps the name within the limits.
            attachment.filename = cleanFileName(attachment.filename + ".eml");
        }
        attachment.id = static_cast<std::int64_t>(attachments.size());
        attachments.push_back(std::move(attachment));
    }
    return attachments;
}

std::string Attachments::cleanFileName(std::string_view name) {
    const icu::UnicodeString input = unicodeOf(name);

    // 1. Control and format characters go; path separators and colons become dashes.
    icu::UnicodeString mapped;
    for (int32_t i = 0; i < input.length(); i = input.moveIndex32(i, 1)) {
        const UChar32 c = input.char32At(i);
        const int8_t category = u_charType(c);
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR) {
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
    icu::UnicodeString cleaned = withoutLeadingDotsAndDashes(mapped.tempSubStringBetween(begin, end));

    // 4. At most 200 characters; a short extension survives.
    if (static_cast<int32_t>(characters(cleaned).size()) > kMaxCharacters) {
        const SplitName split = splitExtension(cleaned);
        const auto rest = characters(split.rest);
        if (!keepsExtension(split.extension)) {
            cleaned = joined(rest, kMaxCharacters);
        } else {
            const auto extensionLength = static_cast<int32_t>(characters(split.extension).size());
            cleaned = joined(rest, static_cast<std::size_t>(kMaxCharacters - 1 - extensionLength));
            cleaned += u'.';
            cleaned += split.extension;
        }
    }

    // And at most 255 bytes, again keeping a short extension.
    std::string result = utf8Of(cleaned);
    if (result.size() > kMaxBytes) {
        const SplitName split = splitExtension(cleaned);
        const std::string extension = utf8Of(split.extension);
        std::string stem;
        if (keepsExtension(split.extension) && extension.size() + 2 <= kMaxBytes) {
            stem = prefixWithin(split.rest, kMaxBytes - 1 - extension.size());
        }
        result = stem.empty() ? prefixWithin(cleaned, kMaxBytes) : stem + "." + extension;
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
