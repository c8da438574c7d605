/*
 * Shows who sent the open message and when, with its subject and flag, and keeps the action bar
 * where it fits. The constructor makes the lasting frame: the rows, the draft slot and the action
 * bar. From then on refresh() condenses the model into a Shown value and, when that differs from
 * the last one, rebuild() empties the identity, draft and title layouts and fills them again. The
 * action bar outlives these rebuilds; placeActionBar() moves it between the sender's row and
 * toolRow_ during a rebuild and on a resize.
 */
#include "gui/reader/reader_header.h"

#include "app/app_model.h"
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/logic/reader_action_state.h"
#include "gui/logic/reader_header_text.h"
#include "gui/model_watch.h"
#include "gui/reader/reader_action_bar.h"
#include "gui/reader/reader_actions.h"
#include "gui/reader/selectable_text.h"
#include "gui/reader/sender_button.h"
#include "gui/theme/avatar.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace tolvex {
namespace {

constexpr double subjectSize = 19;
constexpr int flagSize = 12;
constexpr double avatarSize = 36;

} // namespace

ReaderHeader::ReaderHeader(std::shared_ptr<AppModel> model, std::shared_ptr<ReaderActions> actions,
                           const OpenWindow& openWindow, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), actions_(std::move(actions)),
      callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("readerHeader"));
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(11);

    // The actions' own row above the sender, shown only while the sender's row has no room for them.
    toolRow_ = new QWidget(this);
    auto* const tools = new QHBoxLayout(toolRow_);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->addStretch(1);
    toolRow_->hide();
    column->addWidget(toolRow_);

    senderRow_ = new QHBoxLayout;
    senderRow_->setSpacing(11);
    identity_ = new QHBoxLayout;
    identity_->setSpacing(11);
    senderRow_->addLayout(identity_, 1);
    // placeActionBar() repeats this 8 in its sum, so the two must change together.
    senderRow_->addSpacing(8);
    draftSlot_ = new QHBoxLayout;
    draftSlot_->setContentsMargins(0, 0, 0, 0);
    senderRow_->addLayout(draftSlot_);
    // The members are passed, not the constructor's parameters, because model, actions and
    // callbacks have been moved from by now.
    actionBar_ = new ReaderActionBar(model_, actions_, openWindow, callbacks_.requestUnsubscribe, this);
    senderRow_->addWidget(actionBar_, 0, Qt::AlignVCenter);
    column->addLayout(senderRow_);

    titleRow_ = new QHBoxLayout;
    titleRow_->setSpacing(7);
    column->addLayout(titleRow_);
    ModelWatch::watch(this, [this] { refresh(); });
}

void ReaderHeader::refresh() {
    const std::optional<StoredMessage> message = model_->selectedMessage();
    // Without a selected message the header keeps its last contents; ReaderView is what swaps the
    // whole reader out then.
    if (!message) {
        return;
    }
    Shown shown;
    shown.message = *message;
    shown.accountCount = model_->accounts->size();
    shown.isDraft = model_->selectionIsDraft();
    // With one account the label stays empty and the ring unset, so a second account changes Shown
    // and brings both in by a rebuild. The ring is stored as a resolved colour, so a changed
    // account colour also counts as a difference.
    if (shown.accountCount >= 2) {
        shown.accountLabel = model_->accountLabel(message->accountID);
        const ColorPair ring =
            accountColor(ThemeSettings::shared(), message->accountID,
                         static_cast<std::int64_t>(model_->accountIndex(message->accountID)));
        shown.ring = resolved(ring, this).rgba();
    }
    // The bytes are copied, so the comparison below is by content and shown_ does not depend on
    // the model's pointer.
    if (const std::vector<std::uint8_t>* const logo = model_->senderLogo(*message)) {
        shown.logo = *logo;
    }
    if (shown_ == shown) {
        return;
    }
    shown_ = shown;
    rebuild(shown);
}

// Deleting a layout item leaves its widget alive, so the widget is released separately.
// deleteLater() waits for the event loop, which matters if the rebuild was set off from a handler
// of one of these buttons.
void ReaderHeader::clear(QHBoxLayout* layout) {
    while (QLayoutItem* const item = layout->takeAt(0)) {
        if (QWidget* const widget = item->widget()) {
            widget->deleteLater();
        }
        delete item;
    }
}

void ReaderHeader::rebuild(const Shown& shown) {
    clear(identity_);
    clear(draftSlot_);
    clear(titleRow_);
    const StoredMessage& message = shown.message;

    ring_ = shown.ring ? std::optional<QColor>(QColor::fromRgba(*shown.ring)) : std::nullopt;
    std::optional<QImage> logo;
    // Bytes that do not decode leave logo empty, and the avatar is built as for a sender without
    // one.
    if (shown.logo) {
        QImage image;
        if (image.loadFromData(shown.logo->data(), static_cast<int>(shown.logo->size()))) {
            logo = image;
        }
    }
    identity_->addWidget(new Avatar(message.fromName, message.fromAddress, avatarSize, ring_, logo, this), 0,
                         Qt::AlignVCenter);
    const std::string line = ReaderHeaderText::recipientLine(message.date, shown.accountCount,
                                                             shown.accountLabel, currentTimestamp());
    senderButton_ = new SenderButton(QString::fromStdString(ReaderHeaderText::sender(message)),
                                     QString::fromStdString(line), this);
    QObject::connect(senderButton_, &QAbstractButton::clicked, senderButton_,
                     [toggle = callbacks_.toggleDetails] {
                         if (toggle) {
                             toggle();
                         }
                     });
    identity_->addWidget(senderButton_, 1, Qt::AlignVCenter);
    placeActionBar();

    // Reset before the test, since the old button is already on its way to deletion and
    // editDraftButton() must not return it.
    editDraft_ = nullptr;
    if (shown.isDraft) {
        editDraft_ = new QPushButton(QStringLiteral("Edit Draft"), this);
        editDraft_->setObjectName(QStringLiteral("editDraft"));
        editDraft_->setIcon(
            QIcon(SymbolRegistry::pixmap("square.and.pencil", 14, Qt::white, devicePixelRatioF())));
        editDraft_->setToolTip(QString::fromStdString(ReaderActionState::editDraftHelp()));
        editDraft_->setFont(themeFont(12, QFont::DemiBold));
        editDraft_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                                 "border-radius: 6px; padding: 3px 9px; }")
                                      .arg(accentColor(this).name()));
        const std::shared_ptr<ReaderActions> actions = actions_;
        QObject::connect(editDraft_, &QPushButton::clicked, editDraft_,
                         [actions] { actions->editOpenDraft(); });
        draftSlot_->addWidget(editDraft_, 0, Qt::AlignVCenter);
    }

    subject_ = new SelectableText(QString::fromStdString(ReaderHeaderText::subject(message.subject)),
                                  themeFont(subjectSize, QFont::DemiBold), primaryText(this, 1), this);
    subject_->setObjectName(QStringLiteral("subject"));
    titleRow_->addWidget(subject_, 0, Qt::AlignTop);
    flagMark_ = nullptr;
    if (message.flagged) {
        flagMark_ = new QLabel(this);
        flagMark_->setObjectName(QStringLiteral("flagMark"));
        flagMark_->setPixmap(
            SymbolRegistry::pixmap("flag.fill", flagSize, resolved(flagColor, this), devicePixelRatioF()));
        // 12 wide and 20 tall with the mark at the bottom: the 8 points above it lower the flag
        // from the row's top towards the subject's text.
        flagMark_->setFixedSize(flagSize, flagSize + 8);
        flagMark_->setAlignment(Qt::AlignBottom);
        titleRow_->addWidget(flagMark_, 0, Qt::AlignTop);
    }
    titleRow_->addStretch(1);
}

void ReaderHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeActionBar();
}

void ReaderHeader::placeActionBar() {
    if (senderButton_ == nullptr) {
        return;
    }
    // The sender's row whole: avatar, the sender and date uncut, the draft button and the actions.
    const int whole = identity_->sizeHint().width() + 8 + draftSlot_->sizeHint().width() +
                      actionBar_->sizeHint().width() + 2 * senderRow_->spacing();
    // With an identity hint of 250, an empty draft slot and a bar of 300, whole is 250 + 8 + 0 +
    // 300 + 2 * 11 = 580: a width of 579 sends the bar to its own row, 580 keeps it beside the
    // sender.
    const bool apart = width() < whole;
    // isHidden() tells whether the row itself was hidden, even while the window is not on screen
    // yet; isVisible() would say false there and the bar would be moved again.
    if (apart == !toolRow_->isHidden()) {
        return;
    }
    if (apart) {
        senderRow_->removeWidget(actionBar_);
        toolRow_->layout()->addWidget(actionBar_);
    } else {
        toolRow_->layout()->removeWidget(actionBar_);
        senderRow_->addWidget(actionBar_, 0, Qt::AlignVCenter);
    }
    toolRow_->setVisible(apart);
}

} // namespace tolvex
