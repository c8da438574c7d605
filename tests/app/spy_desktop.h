// A desktop port that records what the model hands to other programs and answers its panels with
// prepared choices.
#pragma once

#include "app/ports/desktop.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::test {

// Keeps each recorded call in public members for a test to read afterwards; nothing reaches a real
// desktop. Opening a URL or a file reports success, so callers see no refusal from here.
class SpyDesktop final : public Desktop {
public:
    bool openURL(const std::string& url) override {
        openedURLs.push_back(url);
        return true;
    }
    bool openFile(const std::filesystem::path& file) override {
        openedFiles.push_back(file);
        return true;
    }
    void copyToClipboard(const std::string& text) override {
        clipboard = text;
        // Clearing the flag makes it describe the latest copy only, even when a secret was copied
        // before.
        clipboardSecret = false;
    }
    void copySecretToClipboard(const std::string& text) override {
        clipboard = text;
        clipboardSecret = true;
    }
    std::optional<std::filesystem::path> chooseSaveLocation(const std::string& suggestedName) override {
        suggestedNames.push_back(suggestedName);
        return saveLocation;
    }
    std::optional<std::filesystem::path> chooseFolder(const std::string& prompt) override {
        folderPrompts.push_back(prompt);
        return folder;
    }
    // Answers like a dismissed panel, and the launcher count below is dropped without a record.
    std::vector<std::filesystem::path> chooseFilesToOpen() override { return {}; }
    void setLauncherCount(int) override {}

    std::vector<std::string> openedURLs;
    std::vector<std::filesystem::path> openedFiles;
    // Absent until the first copy, so a test can tell "nothing copied" from an empty text.
    std::optional<std::string> clipboard;
    bool clipboardSecret = false;
    std::vector<std::string> suggestedNames;
    std::vector<std::string> folderPrompts;
    // The panels' answers: absent is a dismissed panel.
    std::optional<std::filesystem::path> saveLocation;
    std::optional<std::filesystem::path> folder;
};

} // namespace tolvex::test
