// Which chips the row above the open message shows, with their texts and the remote-image chip's form
// and menu. Pure values; any thread.
#pragma once

#include "app/app_model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

struct MessageChips {
    struct Inputs {
        std::int64_t trackersRemoved = 0;
        std::int64_t remoteBlocked = 0;
        AppModel::ImageState imageState = AppModel::ImageState::blocked;
        std::optional<std::string> signInCode;
        bool hasUnsubscribeMethod = false;
        std::string senderAddress;
    };

    struct MenuEntry {
        enum class Action { loadImagesOnce, alwaysLoadImagesFromSender, forgetImageSender, divider };
        Action action = Action::divider;
        std::string title;
        bool operator==(const MenuEntry&) const = default;
    };

    struct ImageChip {
        enum class Form {
            // A chip without action.
            plain,
            // A click opens the menu.
            menu,
            // A click loads the images; press and hold opens the menu.
            menuWithPrimaryAction
        };
        Form form = Form::plain;
        std::string text;
        std::string symbol;
        std::string help;
        std::vector<MenuEntry> entries;
        bool operator==(const ImageChip&) const = default;
    };

    static constexpr const char* codeHelp = "Copy the sign-in code to the clipboard";
    static constexpr const char* unsubscribeTip = "Stop this mailing list. You confirm first.";

    std::optional<std::string> trackerText;
    std::optional<std::string> codeText;
    std::optional<ImageChip> image;
    bool unsubscribe = false;

    // Whether the row is placed at all.
    bool rowShown = false;
    // The images are hidden and the chip offers to load them (and the Ctrl+Shift+I shortcut does).
    bool imagesHidden() const;

    bool operator==(const MessageChips&) const = default;

    static MessageChips make(const Inputs& inputs);
    // count + " tracker" / " trackers" + " removed".
    static std::string trackerCount(std::int64_t count);
};

} // namespace tolvex
