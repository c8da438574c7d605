#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tolvex {

// The folder that holds "accounts.json", "mail.sqlite", "engine.lock" and "terminal.log":
// $TOLVEX_DATA_DIR when set (tests use it), else $XDG_DATA_HOME/TolvexMail, else
// ~/.local/share/TolvexMail. Folders it creates get mode 0700.
class DataFolder {
public:
    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Where the folder is; creates nothing. Throws Failure when no home folder can be found.
    static std::filesystem::path location();

    // The folder, created (with any missing parents) when absent. Throws Failure with the reason.
    static std::filesystem::path create();

    // Creates `folder` and its missing parents with mode 0700; an existing folder is left as it is.
    // Throws Failure.
    static void createPrivateFolder(const std::filesystem::path& folder);

    // $HOME, or the password database's home folder. Throws Failure.
    static std::filesystem::path homeFolder();
};

} // namespace tolvex
