// The attachments of a received message, file names that are safe to write into a folder, and how risky
// a file is to open. Stateless; its sets are built once on first use; any thread.
#pragma once

#include "content/mail_attachment.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

struct Attachments {
    enum class Handling {
        // Opened normally.
        ordinary,
        // Web pages and link files: opening them reaches out to whatever they point to.
        web,
        // Programs, scripts, installers and other files that run code or change the system.
        runs,
    };

    // The parts that count as attachments, in message order, with `id` their position from 0. Parts
    // without content are left out; empty when the bytes do not parse.
    static std::vector<MailAttachment> extract(std::span<const std::uint8_t> raw);

    // Whether a character is left out of every file name stored or shown: control and format
    // characters (U+202E among them, which would show "gpj.exe" as "exe.jpg") and line and paragraph
    // separators.
    static bool isLeftOutOfNames(std::int32_t character);

    // The characters `isLeftOutOfNames` picks dropped, "/", "\" and ":" made "-", trimmed, leading "." and
    // "-" removed, at most 200 user-perceived characters and 255 bytes of UTF-8 with a short extension kept.
    // May be empty.
    static std::string cleanFileName(std::string_view name);

    // The first of the two that is non-empty after cleaning, else "attachment".
    static std::string safeFileName(std::string_view name, std::string_view fallback);

    static Handling handling(std::string_view filename);
};

} // namespace tolvex
