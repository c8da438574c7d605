// What a server folder is for. Stored in the folder row as its raw value. Header-only, so that the
// IMAP session can guess roles without linking the sync engine.
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

enum class FolderRole { inbox, sent, drafts, trash, junk, archive, flagged, all };

inline constexpr std::array<FolderRole, 8> allFolderRoles = {
    FolderRole::inbox, FolderRole::sent,    FolderRole::drafts,  FolderRole::trash,
    FolderRole::junk,  FolderRole::archive, FolderRole::flagged, FolderRole::all};

inline std::string_view toRaw(FolderRole role) {
    switch (role) {
    case FolderRole::inbox:
        return "inbox";
    case FolderRole::sent:
        return "sent";
    case FolderRole::drafts:
        return "drafts";
    case FolderRole::trash:
        return "trash";
    case FolderRole::junk:
        return "junk";
    case FolderRole::archive:
        return "archive";
    case FolderRole::flagged:
        return "flagged";
    case FolderRole::all:
        return "all";
    }
    return "inbox";
}

template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);

template <> inline std::optional<FolderRole> fromRaw<FolderRole>(std::string_view raw) {
    for (const FolderRole role : allFolderRoles) {
        if (toRaw(role) == raw)
            return role;
    }
    return std::nullopt;
}

// The role a folder's name suggests. The leaf is the part after the last separator: the server's
// delimiter characters, and always "/" and ".". Only the whole name can make the inbox.
inline std::optional<FolderRole> guessFolderRole(std::string_view name,
                                                 const std::optional<std::string>& delimiter) {
    std::string separators = "/.";
    if (delimiter)
        separators += *delimiter;
    const auto lower = [](std::string_view text) {
        std::string folded(text);
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return folded;
    };
    const size_t cut = name.find_last_of(separators);
    const std::string leaf = lower(cut == std::string_view::npos ? name : name.substr(cut + 1));

    if (lower(name) == "inbox")
        return FolderRole::inbox;

    struct Rule {
        std::string_view leaf;
        FolderRole role;
    };
    static constexpr Rule rules[] = {
        {"sent", FolderRole::sent},           {"sent messages", FolderRole::sent},
        {"sent items", FolderRole::sent},     {"sent mail", FolderRole::sent},
        {"drafts", FolderRole::drafts},       {"draft", FolderRole::drafts},
        {"trash", FolderRole::trash},         {"deleted messages", FolderRole::trash},
        {"deleted items", FolderRole::trash}, {"bin", FolderRole::trash},
        {"junk", FolderRole::junk},           {"spam", FolderRole::junk},
        {"junk e-mail", FolderRole::junk},    {"junk email", FolderRole::junk},
        {"bulk mail", FolderRole::junk},      {"archive", FolderRole::archive},
        {"archives", FolderRole::archive},    {"all mail", FolderRole::all},
    };
    for (const Rule& rule : rules) {
        if (rule.leaf == leaf)
            return rule.role;
    }
    return std::nullopt;
}

} // namespace tolvex
