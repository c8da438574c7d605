// What the reader's action bar and More menu show for the open message: symbols, help texts and which
// menu entries exist. Pure values; any thread.
#pragma once

#include "store/records/mail_category.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolvex {

struct ReaderActionState {
    struct Inputs {
        bool flagged = false;
        bool seen = false;
        bool deletesPermanently = false;
        // The loaded body's count of blocked remote loads; none while the body is not loaded.
        std::optional<std::int64_t> remoteBlocked;
        bool hasUnsubscribeMethod = false;
        // A message is selected and its sender is not one of the user's own addresses.
        bool selectedAndNotFromMe = false;
        MailCategory category = MailCategory::primary;
        // The selected message's sender address.
        std::string senderAddress;
    };

    // The help texts name the shell menu's shortcuts.
    static std::string archiveHelp();
    static std::string editDraftHelp();

    std::string deleteHelp;
    std::string flagSymbol;
    std::string flagHelp;
    bool flagActive = false;
    std::string readSymbol;
    std::string readHelp;

    bool showLoadImages = false;
    // With the images hidden: "Always Load Images from " and this address (empty: no such entry).
    std::string imageSender;
    bool showUnsubscribe = false;
    // "No Reply Needed" and the "Move Sender to" submenu.
    bool showSenderEntries = false;
    // The entry of "Move Sender to" shown disabled.
    MailCategory ownCategory = MailCategory::primary;

    bool operator==(const ReaderActionState&) const = default;

    static ReaderActionState make(const Inputs& inputs);
};

} // namespace tolvex
