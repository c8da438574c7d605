// "accounts.json": the list of configured accounts, one JSON array of account objects with sorted keys.
//
// Reading never fails: a missing file, one that cannot be read and one in which any element does not
// decode all read as the empty list (the last two are reported as `unreadable`). Writing replaces the
// file atomically (a temporary file in the same folder, fsync, rename, fsync of the folder) with mode
// 0600, and never overwrites a file that does not read: that one is first moved aside as
// "accounts.json.unreadable-<UTC time>". Plain functions on any thread; only the process holding the
// engine lock writes.
#pragma once

#include "app/accounts/account_config.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvex {

class AccountsFile {
public:
    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    struct Loaded {
        std::vector<AccountConfig> accounts;
        // The file exists but could not be read or decoded.
        bool unreadable = false;
    };

    struct Saved {
        // Where an unreadable old file was moved before the new list replaced it.
        std::optional<std::filesystem::path> movedAside;
    };

    static constexpr const char* fileName = "accounts.json";

    explicit AccountsFile(std::filesystem::path file) : file_(std::move(file)) {}
    // "accounts.json" in the data folder. Throws DataFolder::Failure.
    static AccountsFile standard();

    const std::filesystem::path& file() const { return file_; }

    Loaded load() const;
    // Throws Failure with the reason; the previous file then stays in place.
    Saved save(const std::vector<AccountConfig>& accounts) const;

    // The pretty-printed, key-sorted bytes that save() writes.
    static std::string encode(const std::vector<AccountConfig>& accounts);
    // Throws nlohmann::json::exception or std::runtime_error.
    static std::vector<AccountConfig> decode(const std::string& text);

private:
    std::filesystem::path file_;
};

// The accounts of the standard file (empty when the data folder cannot be found).
std::vector<AccountConfig> loadAccounts();

} // namespace tolvex
