/*
 * Lays out the image and logo switches, the list of senders whose images load, and the Google data
 * section. The switches write straight to the model's values. The sender list is a copy held in
 * imageSenders_: showSenders() draws it, and a removal goes to the model, reads the list from the
 * store again and redraws it. Two model watches keep the rest current, one naming the accounts
 * whose mail cannot be verified yet, the other showing or hiding the Google section.
 */
#include "gui/settings/privacy_pane.h"

#include "app/app_model.h"
#include "gui/model_watch.h"
#include "gui/settings/google_data_notice_view.h"
#include "gui/settings/link_button.h"
#include "gui/settings/settings_form.h"
#include "gui/theme/theme_fonts.h"
#include "platform/log.h"
#include "store/mail_store.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvex {

namespace {

constexpr const char* imagesCaption =
    "Off: every message opens with remote images blocked. On: images load on their own when your mail "
    "provider confirms the message is really from its sender; other mail stays blocked. Loading an image "
    "tells its server that you opened the message, and known tracking pixels are removed either way.";
constexpr const char* logosCaption =
    "Off: every sender shows as initials. On: for mail your provider confirms is from its sender, Tolvex "
    "Mail asks once per sender domain whether it publishes a verified logo (one DNS question through this "
    "computer, then one download of the sender's mark certificate, which holds the logo). That download "
    "tells the certificate's host that someone using Tolvex Mail gets mail from that sender, not which "
    "message or who you are. Each lookup is listed in Network Activity, and logos are kept on this "
    "computer. Turning it off removes them.";
constexpr const char* noSendersCaption =
    "No senders yet. In a message, open the Images menu and choose Always Load Images.";
constexpr const char* sendersCaption =
    "Their images load automatically only when your mail provider confirms "
    "the message is really from them. Tracking pixels are removed either way.";

// Sets the state before the caller connects to toggled, so opening the pane does not write the
// value back to the model.
QCheckBox* toggle(const QString& title, const char* name, bool on, QWidget* parent) {
    auto* const box = new QCheckBox(title, parent);
    box->setObjectName(name);
    box->setFont(themeFont(13));
    box->setChecked(on);
    return box;
}

} // namespace

// The model and the list are moved into the members, so the body must use model_ and
// imageSenders_; the parameter `model` is null by then.
PrivacyPane::PrivacyPane(std::shared_ptr<AppModel> model, std::vector<std::string> imageSenders,
                         QWidget* parent)
    : QWidget(parent), model_(std::move(model)), imageSenders_(std::move(imageSenders)) {
    setObjectName("privacyPane");
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* const form = new SettingsForm(this);
    column->addWidget(form);

    QVBoxLayout* const images = form->addSection(QStringLiteral("Images"));
    auto* const verified = toggle(QStringLiteral("Load images from verified senders"), "loadVerifiedImages",
                                  model_->loadVerifiedImages.get(), this);
    connect(verified, &QCheckBox::toggled, this, [this](bool on) { model_->loadVerifiedImages = on; });
    images->addWidget(verified);
    images->addWidget(SettingsForm::caption(QString::fromUtf8(imagesCaption), this));
    // Verification needs each account's receiving-server identifier, learned from its mail.
    auto* const unlearned = SettingsForm::caption(QString(), this);
    unlearned->setObjectName("unverifiableAccounts");
    images->addWidget(unlearned);
    // Builds the whole list anew on each run. With accounts A, B and C of which only A has an
    // identifier, the text reads "Not yet for B, C: ..."; once each has one, the list is empty and
    // the label is hidden, so its text without names is not seen.
    ModelWatch::watch(unlearned, [this, unlearned] {
        QStringList waiting;
        for (const AccountConfig& account : model_->accounts.get()) {
            if (!model_->receivingServerIdentifier(account.email)) {
                waiting.push_back(QString::fromStdString(account.email));
            }
        }
        unlearned->setText(
            QStringLiteral(
                "Not yet for %1: Tolvex Mail has not learned which server of the provider checks "
                "its mail. Until it has, no message there counts as verified and this switch loads "
                "no images for it.")
                .arg(waiting.join(QStringLiteral(", "))));
        unlearned->setVisible(!waiting.isEmpty());
    });
    auto* const logos = toggle(QStringLiteral("Show logos of verified senders"), "showBrandLogos",
                               model_->showBrandLogos.get(), this);
    connect(logos, &QCheckBox::toggled, this, [this](bool on) { model_->showBrandLogos = on; });
    images->addWidget(logos);
    images->addWidget(SettingsForm::caption(QString::fromUtf8(logosCaption), this));
    // This label and senderRows_ have to exist before showSenders() runs below, as it uses both.
    noSenders_ = SettingsForm::caption(QString::fromUtf8(noSendersCaption), this);
    noSenders_->setObjectName("noSenders");
    images->addWidget(noSenders_);
    auto* const rows = new QWidget(this);
    senderRows_ = new QVBoxLayout(rows);
    senderRows_->setContentsMargins(0, 0, 0, 0);
    senderRows_->setSpacing(6);
    images->addWidget(rows);
    images->addWidget(SettingsForm::caption(QString::fromUtf8(sendersCaption), this));
    showSenders();

    google_ = form->addSection(QStringLiteral("Google account data"));
    google_->addWidget(new GoogleDataNoticeView(model_, this));
    // Comes after google_ is set, because the watched function finds the section to hide through
    // that layout.
    ModelWatch::watch(this, [this] { SettingsForm::setSectionVisible(google_, showsGoogleSection()); });
}

bool PrivacyPane::showsGoogleSection() const {
    if (model_->hasGoogleClientID()) {
        return true;
    }
    const std::vector<AccountConfig>& accounts = model_->accounts.get();
    return std::any_of(accounts.begin(), accounts.end(), [](const AccountConfig& account) {
        return account.auth == AccountConfig::AuthKind::google;
    });
}

// Reads the list back from the store instead of erasing the entry from the copy, so the rows show
// what the store holds after the change. `address` may refer to an element of imageSenders_, so it
// must not be used once that vector has been replaced.
void PrivacyPane::removeSender(const std::string& address) {
    model_->forgetImageSender(address);
    imageSenders_ = storedImageSenders(*model_);
    showSenders();
}

std::vector<std::string> PrivacyPane::storedImageSenders(const AppModel& model) {
    // The local shared pointer keeps the store alive for the length of the read.
    const std::shared_ptr<MailStore> store = model.store.get();
    if (!store) {
        return {};
    }
    try {
        return store->fetchImageSenders();
    } catch (const std::exception& error) {
        // The caller gets the same empty list as for a store without senders; only this debug line
        // tells the two apart.
        Log::debug(std::string("Could not read the senders whose images load: ") + error.what());
        return {};
    }
}

// Throws away the rows and builds them again from imageSenders_, so it can be called at any time
// after the constructor has made senderRows_ and noSenders_.
void PrivacyPane::showSenders() {
    // takeAt() hands the item over to us, and deleting a layout item does not delete its widget,
    // so both are deleted. The row takes its label and button with it. The loop ends when
    // takeAt(0) returns null on the emptied layout.
    while (QLayoutItem* const item = senderRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    noSenders_->setVisible(imageSenders_.empty());
    // Each row's click handler captures its own copy of the address, since a removal replaces the
    // vector this loop walks through.
    for (const std::string& address : imageSenders_) {
        auto* const row = new QWidget;
        row->setObjectName("senderRow");
        auto* const line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* const label = new QLabel(QString::fromStdString(address), row);
        // By default a QLabel guesses whether its text is rich text; this shows the address
        // character for character.
        label->setTextFormat(Qt::PlainText);
        label->setFont(themeFont(13));
        line->addWidget(label, 1);
        auto* const remove = new LinkButton(QStringLiteral("Remove"), 13, row);
        remove->setObjectName("remove");
        // The visible title is the same in each row, so the accessible name adds the address to
        // tell a screen reader's user which sender the button removes.
        remove->setAccessibleName(QStringLiteral("Remove ") + QString::fromStdString(address));
        // Queued: the click's own button goes with the rows it rebuilds.
        connect(
            remove, &QPushButton::clicked, this, [this, address] { removeSender(address); },
            Qt::QueuedConnection);
        line->addWidget(remove);
        // The row was made without a parent; adding it to the layout gives it one, which then owns
        // it.
        senderRows_->addWidget(row);
    }
}

} // namespace tolvex
