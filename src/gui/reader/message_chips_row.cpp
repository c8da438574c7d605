/*
 * Turns the application model into a value that says which chips to show, and rebuilds the whole
 * row when that value or the accent differs from what is on screen. The watch set up in the
 * constructor runs refresh(), which gathers the inputs, lets MessageChips::make decide and calls
 * rebuild(). rebuild() takes its content from shown_, so that has to be stored first. Clicks go
 * out through ReaderActions or the unsubscribe callback and change no widget here; the row follows
 * once the model has changed.
 */
#include "gui/reader/message_chips_row.h"

#include "app/app_model.h"
#include "app/theme/theme_settings.h"
#include "gui/logic/shortcut_text.h"
#include "gui/model_watch.h"
#include "gui/reader/chip_button.h"
#include "gui/reader/reader_actions.h"
#include "gui/theme/chip.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/tip.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QShortcut>

#include <utility>

namespace tolvex {
namespace {

using Form = MessageChips::ImageChip::Form;
using Entry = MessageChips::MenuEntry;

} // namespace

MessageChipsRow::MessageChipsRow(std::shared_ptr<AppModel> model, std::shared_ptr<ReaderActions> actions,
                                 std::function<void()> requestUnsubscribe, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), actions_(std::move(actions)),
      requestUnsubscribe_(std::move(requestUnsubscribe)), row_(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("messageChips"));
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ModelWatch::watch(this, [this] { refresh(); });
}

// The body and the selected message are looked up separately, since either may be missing while
// the other is there; the inputs of a missing one keep their defaults. An unsubscribe header
// counts only if UnsubscribeMethod::parse finds a method in it, the same test as in the action
// bar.
MessageChips::Inputs MessageChipsRow::inputsFrom(const AppModel& model) {
    MessageChips::Inputs inputs;
    if (const std::optional<StoredBody>& body = model.body.get()) {
        inputs.trackersRemoved = body->trackersRemoved;
        inputs.remoteBlocked = body->remoteBlocked;
    }
    inputs.imageState = model.imageState.get();
    inputs.signInCode = model.signInCodeOfOpenMessage();
    if (const std::optional<StoredMessage> message = model.selectedMessage()) {
        inputs.senderAddress = message->fromAddress;
        inputs.hasUnsubscribeMethod =
            UnsubscribeMethod::parse(message->listUnsubscribe, message->listUnsubscribePost).has_value();
    }
    return inputs;
}

void MessageChipsRow::refresh() {
    const MessageChips chips = MessageChips::make(inputsFrom(*model_));
    (void)ThemeSettings::shared().accent.get();
    // The accent setting is read just above and its value dropped, which lets the watch follow it.
    // What is compared and painted is the colour that accentColor() gives for this widget.
    const QRgb accent = accentColor(this).rgba();
    // An unchanged row keeps its widgets, so a menu that is open stays open through unrelated
    // model changes. On the first run shownAccent_ is still empty and equals no colour, so the row
    // is built even when the chips equal a default MessageChips.
    if (built_ && chips == shown_ && shownAccent_ == accent) {
        return;
    }
    built_ = true;
    shown_ = chips;
    shownAccent_ = accent;
    rebuild();
}

// Empties the layout and fills it again from shown_, leading chips first. takeAt() hands over the
// layout item but not its widget, so the two are freed separately; the stretch is an item without
// a widget.
void MessageChipsRow::rebuild() {
    while (QLayoutItem* const item = row_->takeAt(0)) {
        if (QWidget* const widget = item->widget()) {
            // Deferred, because a chip's own click may have led here and its handler may still be
            // running.
            widget->deleteLater();
        }
        delete item;
    }
    // The old menu is a child of the old button and goes with it, so the pointer has to be dropped
    // now.
    imageMenu_ = nullptr;
    // Deleted at once, unlike the widgets: its parent lives on until the event loop runs, and two
    // live shortcuts on the same keys would be ambiguous to Qt, which then activates neither.
    // Deleting null is harmless.
    delete loadShortcut_;
    loadShortcut_ = nullptr;
    setVisible(shown_.rowShown);
    if (!shown_.rowShown) {
        return;
    }
    // The handlers capture this copy rather than the row, so they share ownership of the actions
    // and need nothing from the row itself.
    const std::shared_ptr<ReaderActions> actions = actions_;
    const QColor accent = accentColor(this);
    const QColor quiet = primaryText(this, 0.7);

    if (shown_.trackerText) {
        row_->addWidget(new Chip(QString::fromStdString(*shown_.trackerText), "eye.slash", accent, this));
    }
    if (shown_.codeText) {
        auto* const code =
            new ChipButton(QString::fromStdString(*shown_.codeText), "doc.on.doc", accent, this);
        code->setToolTip(QString::fromUtf8(MessageChips::codeHelp));
        // The shown text is not passed on: the model copies the code of the message open at the
        // click.
        QObject::connect(code, &QToolButton::clicked, code, [actions] { actions->copyOpenMessageCode(); });
        row_->addWidget(code);
    }
    if (shown_.image) {
        const MessageChips::ImageChip& image = *shown_.image;
        const QString text = QString::fromStdString(image.text);
        if (image.form == Form::plain) {
            auto* const chip = new Chip(text, image.symbol, quiet, this);
            chip->setToolTip(QString::fromStdString(image.help));
            chip->setAccessibleName(text);
            row_->addWidget(chip);
        } else {
            auto* const button = new ChipButton(text, image.symbol, quiet, this);
            button->setObjectName(QStringLiteral("imageChip"));
            button->setToolTip(QString::fromStdString(image.help));
            // setMenu() does not take ownership, so the button is made the parent and the menu is
            // destroyed with it.
            imageMenu_ = new QMenu(button);
            // The address is the sender's when the menu was built, whatever is open at the click.
            const std::string address = inputsFrom(*model_).senderAddress;
            for (const Entry& entry : image.entries) {
                if (entry.action == Entry::Action::divider) {
                    imageMenu_->addSeparator();
                    continue;
                }
                QAction* const item = imageMenu_->addAction(QString::fromStdString(entry.title));
                QObject::connect(item, &QAction::triggered, imageMenu_,
                                 [actions, action = entry.action, address] {
                                     switch (action) {
                                     case Entry::Action::loadImagesOnce:
                                         actions->loadImagesOnce();
                                         break;
                                     case Entry::Action::alwaysLoadImagesFromSender:
                                         actions->alwaysLoadImagesFromSender();
                                         break;
                                     case Entry::Action::forgetImageSender:
                                         actions->forgetImageSender(address);
                                         break;
                                     case Entry::Action::divider:
                                         break;
                                     }
                                 });
            }
            button->setMenu(imageMenu_);
            // With a primary action a click loads the images once and holding the button opens the
            // menu. In the other menu form a press opens the menu at once, so no click is
            // connected.
            if (image.form == Form::menuWithPrimaryAction) {
                button->setPopupMode(QToolButton::DelayedPopup);
                QObject::connect(button, &QToolButton::clicked, button,
                                 [actions] { actions->loadImagesOnce(); });
            } else {
                button->setPopupMode(QToolButton::InstantPopup);
            }
            row_->addWidget(button);
        }
    }
    if (shown_.imagesHidden()) {
        // The unlabelled load button: no room taken, only its shortcut.
        auto* const hidden = new QWidget(this);
        hidden->setObjectName(QStringLiteral("hiddenLoadButton"));
        // Zero in size but still shown: Qt ignores a window shortcut whose widget is not visible,
        // so hiding this widget would switch the keys off.
        hidden->setFixedSize(0, 0);
        row_->addWidget(hidden);
        loadShortcut_ = new QShortcut(
            QKeySequence(QString::fromUtf8(shortcutText(ShortcutCommand::loadRemoteImages).data())), hidden);
        loadShortcut_->setContext(Qt::WindowShortcut);
        QObject::connect(loadShortcut_, &QShortcut::activated, hidden,
                         [actions] { actions->loadImagesOnce(); });
    }
    // Takes up the spare width, which keeps the chips before it packed together and pushes the
    // unsubscribe chip to the trailing end.
    row_->addStretch(1);
    if (shown_.unsubscribe) {
        auto* const unsubscribe = new ChipButton(QStringLiteral("Unsubscribe"), "hand.raised", quiet, this);
        Tip::attach(unsubscribe, model_->loop(), QString::fromUtf8(MessageChips::unsubscribeTip), false,
                    Tip::Anchor::trailing);
        QObject::connect(unsubscribe, &QToolButton::clicked, unsubscribe, [request = requestUnsubscribe_] {
            // The callback may be empty, and calling an empty std::function throws.
            if (request) {
                request();
            }
        });
        row_->addWidget(unsubscribe);
    }
}

} // namespace tolvex
