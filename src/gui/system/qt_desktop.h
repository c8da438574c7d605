#pragma once

#include "app/ports/desktop.h"

#include <functional>

namespace tolvex {

// The window app's desktop: other programs through `xdg-open` (started directly, never through a
// shell), Qt's clipboard and file dialogs, and the unread count in the main window's title and on the
// launcher (a Unity LauncherEntry signal on the session bus, which docks and panels that show counts
// hear). Main thread.
class QtDesktop final : public Desktop {
public:
    // `onCount` hears every new launcher count (the main window puts it in its title).
    explicit QtDesktop(std::function<void(int)> onCount = {});

    bool openURL(const std::string& url) override;
    bool openFile(const std::filesystem::path& file) override;
    void copyToClipboard(const std::string& text) override;
    void copySecretToClipboard(const std::string& text) override;
    std::optional<std::filesystem::path> chooseSaveLocation(const std::string& suggestedName) override;
    std::optional<std::filesystem::path> chooseFolder(const std::string& prompt) override;
    std::vector<std::filesystem::path> chooseFilesToOpen() override;
    void setLauncherCount(int count) override;

    int launcherCount() const { return count_; }

    // Where Save As starts: the user's download folder when it exists, else the home folder.
    static std::filesystem::path saveFolder();

    // Starts `program` with `argument` as its one argument, found on PATH; false when it could not be
    // started. The child is reaped in the background.
    static bool startProgram(const std::string& program, const std::string& argument);

private:
    std::function<void(int)> onCount_;
    int count_ = 0;
};

} // namespace tolvex
