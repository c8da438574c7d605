/*
 * Holds an account's aliases as one editable line: loadAliases() fills the text and sets the
 * baseline, and saveAliases() passes a changed text to the model, which is held weakly so that the
 * editor does not keep it alive.
 */
#include "app/settings/alias_editor.h"

#include "app/app_model.h"
#include "content/mail_address.h"

#include <utility>

namespace tolvex {

AliasEditor::AliasEditor(std::shared_ptr<AppModel> model, AccountConfig account)
    : model_(model), account_(std::move(account)) {}

void AliasEditor::loadAliases() {
    text_ = MailAddress::formatList(account_.aliases.value_or(std::vector<MailAddress>{}));
    loadedText_ = text_;
    handedOver_.reset();
}

void AliasEditor::saveAliases() {
    // The same text twice (Return, then leaving) is handed over once.
    if (text_ == loadedText_ || text_ == handedOver_) {
        return;
    }
    if (const std::shared_ptr<AppModel> model = model_.lock()) {
        model->setAliases(text_, account_.email);
        // Set only when the model was still there to take the text.
        handedOver_ = text_;
    }
}

} // namespace tolvex
