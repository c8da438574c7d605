/*
 * Keeps one signature editor and one alias editor per account address, in two sections that follow
 * the model's account list. editors_ owns the lookup by address, while order_ remembers the
 * sequence last laid out. When the watch runs, followAccounts() compares the new sequence with
 * order_ and, if they differ, deletes the editors of removed accounts, makes those of new ones and
 * lays them all out again. Editors of kept accounts are moved, not rebuilt, so text being typed
 * survives a change to the list.
 */
#include "gui/settings/sending_pane.h"

#include "app/app_model.h"
#include "gui/model_watch.h"
#include "gui/settings/alias_editor_view.h"
#include "gui/settings/settings_form.h"
#include "gui/settings/signature_editor_view.h"
#include "gui/theme/muted_label.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QLabel>
#include <QVBoxLayout>

#include <set>

namespace tolvex {

namespace {

constexpr const char* signaturesCaption =
    "Added below where you type in new messages, replies and forwards, after a \"-- \" line. Stored in the "
    "encrypted mail database on this computer.";
constexpr const char* aliasesCaption =
    "Extra addresses an account can send from, separated by commas, for example: Sales <sales@example.com>. "
    "Your mail provider must already allow the account to send as them. Replies go from the address the "
    "message was sent to.";

// A column for the editors, so that they stay above the section's caption.
QVBoxLayout* editorColumn(QVBoxLayout* section) {
    // Has no parent until section->addWidget() below gives it one.
    auto* const holder = new QWidget;
    auto* const column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    section->addWidget(holder);
    return column;
}

} // namespace

SendingPane::SendingPane(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName("sendingPane");
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* const form = new SettingsForm(this);
    column->addWidget(form);

    QVBoxLayout* const signatures = form->addSection(QStringLiteral("Signatures"));
    noAccounts_ = new MutedLabel(QStringLiteral("Add an account first."), 0.55, this);
    noAccounts_->setObjectName("noAccounts");
    noAccounts_->setFont(themeFont(13));
    signatures->addWidget(noAccounts_);
    signatures_ = editorColumn(signatures);
    signatures->addWidget(SettingsForm::caption(QString::fromUtf8(signaturesCaption), this));

    QVBoxLayout* const aliases = form->addSection(QStringLiteral("Send From (aliases)"));
    aliases_ = editorColumn(aliases);
    aliases->addWidget(SettingsForm::caption(QString::fromUtf8(aliasesCaption), this));

    // Comes last because followAccounts() uses noAccounts_ and both editor columns.
    ModelWatch::watch(this, [this] { followAccounts(); });
}

// Goes through order_ because editors_ is a map sorted by address, not in account order. at()
// throws for an unknown address, so each entry of order_ must have its editors; followAccounts()
// keeps it so.
std::vector<SignatureEditorView*> SendingPane::signatureEditors() const {
    std::vector<SignatureEditorView*> shown;
    for (const std::string& email : order_) {
        shown.push_back(editors_.at(email).signature);
    }
    return shown;
}

std::vector<AliasEditorView*> SendingPane::aliasEditors() const {
    std::vector<AliasEditorView*> shown;
    for (const std::string& email : order_) {
        shown.push_back(editors_.at(email).aliases);
    }
    return shown;
}

void SendingPane::followAccounts() {
    const std::vector<AccountConfig>& accounts = model_->accounts.get();
    std::vector<std::string> order;
    std::set<std::string> present;
    for (const AccountConfig& account : accounts) {
        // Keyed by address; a repeated address keeps its first place.
        if (present.insert(account.email).second) {
            order.push_back(account.email);
        }
    }
    noAccounts_->setVisible(order.empty());
    const bool several = accounts.size() >= 2;
    // Same addresses in the same places: only the heading flag is passed on and no editor is moved
    // or rebuilt. A first run without accounts also ends here, as both lists are empty, with the
    // "Add an account first." label visible.
    if (order == order_) {
        for (const auto& [email, editors] : editors_) {
            editors.signature->setHeading(several);
        }
        return;
    }
    // No increment in the loop's head: erase() returns the next entry, and a kept entry is stepped
    // over by hand.
    for (auto entry = editors_.begin(); entry != editors_.end();) {
        if (present.contains(entry->first)) {
            ++entry;
            continue;
        }
        // Both editors are told to discard before they are deleted, since a removed account's
        // unsaved text is to be dropped. Deleting a widget also takes it out of its layout.
        entry->second.signature->discard();
        entry->second.aliases->discard();
        delete entry->second.signature;
        delete entry->second.aliases;
        entry = editors_.erase(entry);
    }
    for (const AccountConfig& account : accounts) {
        // A repeated address finds the editors made for its first entry, so no second pair is
        // made. New editors have no parent until the layouts below take them.
        if (!editors_.contains(account.email)) {
            editors_[account.email] = {new SignatureEditorView(model_, account.email),
                                       new AliasEditorView(model_, account)};
        }
    }
    // Laid out again in the account list's order.
    for (const std::string& email : order) {
        const Editors& editors = editors_.at(email);
        // Each editor is taken out and added at the end, so one pass over `order` leaves the
        // columns in that order. Going from A, B to C, A deletes B's editors, makes C's, then
        // places C and after it A. For a new editor the removal does nothing.
        signatures_->removeWidget(editors.signature);
        aliases_->removeWidget(editors.aliases);
        signatures_->addWidget(editors.signature);
        aliases_->addWidget(editors.aliases);
        editors.signature->setHeading(several);
    }
    // Replaced only now that editors_ holds an entry for each address in it, which
    // signatureEditors() and aliasEditors() rely on.
    order_ = std::move(order);
}

} // namespace tolvex
