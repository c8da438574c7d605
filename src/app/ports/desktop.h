// The port to the desktop: opening web addresses and files in other programs, the clipboard, file panels
// and the launcher count. The window app supplies one; the terminal client and the tests use their own.
// Called on the model's loop; implementations must not block it for long.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

class Desktop {
public:
    virtual ~Desktop() = default;

    // False when no program could be started for it.
    virtual bool openURL(const std::string& url) = 0;
    virtual bool openFile(const std::filesystem::path& file) = 0;
    virtual void copyToClipboard(const std::string& text) = 0;
    // A secret (a sign-in code): desktops that can say so to clipboard managers add the MIME hint
    // "x-kde-passwordManagerHint: secret"; the others copy it as plain text.
    virtual void copySecretToClipboard(const std::string& text) { copyToClipboard(text); }
    // The place the user chose to save `suggestedName`, or absent when the panel was dismissed.
    virtual std::optional<std::filesystem::path> chooseSaveLocation(const std::string& suggestedName) = 0;
    // The folder the user chose in a folder-only panel with the button text `prompt`; absent when the
    // panel was dismissed or the desktop has none.
    virtual std::optional<std::filesystem::path> chooseFolder(const std::string& prompt) {
        (void)prompt;
        return std::nullopt;
    }
    // The files the user chose to open; empty when the panel was dismissed.
    virtual std::vector<std::filesystem::path> chooseFilesToOpen() = 0;
    // The unread number on the launcher; 0 takes it away.
    virtual void setLauncherCount(int count) = 0;
};

} // namespace tolvex
