/*
 * Derives from a part's header values its bare media type, a name to save it under and whether it
 * counts as an attachment. The name is the part's own cleaned one, or else is built from the
 * section number and an extension looked up by media type. The lookup table is the one piece of
 * shared state: it is filled on first use and only read afterwards.
 */
#include "content/message_part.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "platform/ascii_text.h"

namespace tolvex {

namespace {

// Preferred extension per media type: the first one the system's media-type table lists, with a few
// built in for systems without it. Generic data has none of its own.
const std::unordered_map<std::string, std::string>& preferredExtensions() {
    static std::unordered_map<std::string, std::string> table;
    static std::once_flag once;
    // Callers that arrive during the first fill wait here until it is done, so later lookups need
    // no lock.
    std::call_once(once, [] {
        std::ifstream file("/etc/mime.types");
        std::string line;
        while (std::getline(file, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::istringstream fields(line);
            std::string type;
            std::string extension;
            if (fields >> type >> extension) {
                // emplace keeps an existing entry, so the earliest line for a type wins. A type
                // listed without an extension fails the test above and adds nothing.
                table.emplace(lowercasedASCII(type), extension);
            }
        }
        const std::pair<const char*, const char*> builtIn[] = {
            {"message/rfc822", "eml"}, {"text/plain", "txt"},      {"text/html", "html"},
            {"text/calendar", "ics"},  {"application/pdf", "pdf"}, {"image/png", "png"},
            {"image/jpeg", "jpeg"},    {"image/gif", "gif"},       {"application/zip", "zip"},
        };
        for (const auto& [type, extension] : builtIn) {
            table.emplace(type, extension);
        }
        // Has to follow both fills, since either could bring the entry in; without an entry the
        // type falls back to "dat".
        table.erase("application/octet-stream");
    });
    return table;
}

} // namespace

std::string MessagePart::mediaType() const {
    std::string type = contentType.substr(0, contentType.find(';'));
    const auto begin = type.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return {};
    }
    type = type.substr(begin, type.find_last_not_of(" \t") - begin + 1);
    return lowercasedASCII(type);
}

std::string MessagePart::suggestedFilename() const {
    if (filename && !filename->empty()) {
        std::string cleaned;
        for (const char c : *filename) {
            if (std::string_view(":/\\?%*|\"<>").find(c) == std::string_view::npos) {
                cleaned += c;
            }
        }
        return cleaned;
    }
    std::string name = "part_";
    // With the built-in extensions, section "2.1" of type image/png becomes "part_2_1.png".
    for (const char c : section) {
        name += c == '.' ? '_' : c;
    }
    const auto& extensions = preferredExtensions();
    const auto found = extensions.find(mediaType());
    return name + "." + (found != extensions.end() ? found->second : std::string("dat"));
}

bool MessagePart::isAttachment() const {
    const std::string type = lowercasedASCII(contentType);
    const std::string how = lowercasedASCII(disposition.value_or(""));
    // A prefix test, because the value still carries its parameters.
    if (type.starts_with("text/calendar")) {
        return true;
    }
    if (how == "attachment") {
        return true;
    }
    const bool inlineImage = how == "inline" && type.starts_with("image/");
    return filename && !filename->empty() && !contentID && !inlineImage;
}

} // namespace tolvex
