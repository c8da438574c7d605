// A desktop port that remembers the addresses it was asked to open and may act on them (playing the
// browser), without starting any program.
#pragma once

#include "app/ports/desktop.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tolvex::test {

class RecordingDesktop final : public Desktop {
public:
    // Called with every address, on the model's loop.
    std::function<void(const std::string&)> onOpen;

    std::vector<std::string> opened() const {
        const std::lock_guard lock(mutex_);
        return opened_;
    }

    bool openURL(const std::string& url) override {
        {
            const std::lock_guard lock(mutex_);
            opened_.push_back(url);
        }
        if (onOpen) {
            onOpen(url);
        }
        return true;
    }
    bool openFile(const std::filesystem::path&) override { return true; }
    void copyToClipboard(const std::string&) override {}
    std::optional<std::filesystem::path> chooseSaveLocation(const std::string&) override {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> chooseFilesToOpen() override { return {}; }
    void setLauncherCount(int) override {}

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

} // namespace tolvex::test
