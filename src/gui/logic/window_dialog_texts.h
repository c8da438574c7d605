// The titles, messages and button labels of the main window's confirmations and alerts. Qt-free.
#pragma once

#include "app/folder_ref.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolvex {

struct WindowDialogTexts {
    static constexpr const char* removedFromServer =
        "They are removed from the server and cannot be recovered.";
    static constexpr const char* deletePermanentlyButton = "Delete Permanently";
    static constexpr const char* removeAccountMessage =
        "Its mail, drafts and unsent changes are deleted from this computer, with its saved password or "
        "sign-in. Nothing on the mail server is changed.";
    static constexpr const char* removeAccountButton = "Remove Account";
    static constexpr const char* errorTitle = "Something went wrong";

    // `targets`: the messages the deletion applies to, each selected one with its whole conversation.
    static std::string permanentDeleteTitle(std::size_t targets);
    // The address, or "this account" without one.
    static std::string removeAccountTitle(const std::optional<std::string>& email);
    // The selected folder's name; "this folder" for a smart mailbox or nothing.
    static std::string emptyFolderTitle(const std::optional<FolderRef>& selected);
    static std::string emptyFolderButton(std::int64_t messages);
};

} // namespace tolvex
