// An account id and a mailbox name: the key by which the model groups messages before handing them to
// the account's syncer. A plain value.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tolvex {

struct FolderKey {
    std::string account;
    std::string mailbox;

    bool operator==(const FolderKey&) const = default;
    auto operator<=>(const FolderKey&) const = default;
};

} // namespace tolvex

template <> struct std::hash<tolvex::FolderKey> {
    std::size_t operator()(const tolvex::FolderKey& key) const noexcept {
        const std::size_t seed = std::hash<std::string>{}(key.account);
        return seed ^
               (std::hash<std::string>{}(key.mailbox) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
};
