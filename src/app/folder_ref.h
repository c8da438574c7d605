// A sidebar entry: one of the four smart mailboxes, or a folder of an account. The type of the model's
// selection and the key of its unread counts. A plain value; equality and hashing cover the case and,
// for `folder`, both texts exactly (letter case counts).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tolvex {

struct FolderRef {
    enum class Kind { allInboxes, flagged, toReply, waiting, folder };

    Kind kind = Kind::allInboxes;
    // For `folder` only: the account's e-mail address and the mailbox name.
    std::string account;
    std::string name;

    static FolderRef allInboxes() { return {Kind::allInboxes, {}, {}}; }
    static FolderRef flagged() { return {Kind::flagged, {}, {}}; }
    static FolderRef toReply() { return {Kind::toReply, {}, {}}; }
    static FolderRef waiting() { return {Kind::waiting, {}, {}}; }
    static FolderRef folder(std::string account, std::string name) {
        return {Kind::folder, std::move(account), std::move(name)};
    }

    bool isFolder() const { return kind == Kind::folder; }

    bool operator==(const FolderRef&) const = default;
    // Case order first, then account and name.
    auto operator<=>(const FolderRef&) const = default;
};

} // namespace tolvex

template <> struct std::hash<tolvex::FolderRef> {
    std::size_t operator()(const tolvex::FolderRef& ref) const noexcept {
        std::size_t seed = static_cast<std::size_t>(ref.kind);
        for (const std::string* text : {&ref.account, &ref.name}) {
            seed ^= std::hash<std::string>{}(*text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        }
        return seed;
    }
};
