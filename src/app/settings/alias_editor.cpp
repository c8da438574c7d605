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
}

void AliasEditor::saveAliases() {
    if (text_ == loadedText_) {
        return;
    }
    if (const std::shared_ptr<AppModel> model = model_.lock()) {
        model->setAliases(text_, account_.email);
    }
}

} // namespace tolvex
