// The send-from aliases of one account as the Sending pane edits them: one line of text, shown in the
// formatted form of the account's aliases and handed to AppModel::setAliases on Return and when the
// editor goes off screen, only when it differs from the text shown at the last load and from the text
// handed over last (so a visit never rewrites the accounts file nor re-parses names that hold a comma).
// Main thread.
#pragma once

#include "app/accounts/account_config.h"

#include <memory>
#include <optional>
#include <string>

namespace tolvex {

class AppModel;

class AliasEditor {
public:
    // `account`: as the pane had it when it built the editor.
    AliasEditor(std::shared_ptr<AppModel> model, AccountConfig account);

    const AccountConfig& account() const { return account_; }
    const std::string& text() const { return text_; }

    // Every time the editor is shown: the account's aliases, formatted (empty when it has none).
    void loadAliases();
    void setText(std::string text) { text_ = std::move(text); }
    // Return, and going off screen.
    void saveAliases();

private:
    std::weak_ptr<AppModel> model_;
    AccountConfig account_;
    std::string text_;
    std::string loadedText_;
    std::optional<std::string> handedOver_;
};

} // namespace tolvex
