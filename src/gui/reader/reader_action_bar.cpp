/*
 * Derives a ReaderActionState from the model and rebuilds the four mail buttons and the More menu
 * when that state changes; the separator, the snooze menu, the AI menu and the More button are
 * made once and stay. The watch from the constructor runs refresh(), which compares the new state
 * with the last one and calls rebuild() and fillMoreMenu(). Clicks call ReaderActions or the
 * unsubscribe callback, and the bar changes when the model does.
 */
#include "gui/reader/reader_action_bar.h"

#include "app/app_model.h"
#include "app/theme/palette.h"
#include "gui/model_watch.h"
#include "gui/reader/reader_actions.h"
#include "gui/reader/reader_slots.h"
#include "gui/reader/snooze_menu.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/tool_button.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace tolvex {
namespace {

constexpr double cornerRadius = 11;

// The 1 × 16 hairline between the mail actions and the menus, 3 points clear on either side.
QWidget* separator(QWidget* parent) {
    auto* const holder = new QWidget(parent);
    // 3 clear, 1 for the line and 3 clear make the width of 7.
    holder->setFixedSize(7, 16);
    auto* const line = new QWidget(holder);
    line->setGeometry(3, 0, 1, 16);
    // A plain child widget paints no background of its own; with this it is filled with the
    // palette's Window colour, set below.
    line->setAutoFillBackground(true);
    QPalette colors = line->palette();
    colors.setColor(QPalette::Window, resolved(hairlineColor, parent));
    line->setPalette(colors);
    return holder;
}

} // namespace

ReaderActionBar::ReaderActionBar(std::shared_ptr<AppModel> model, std::shared_ptr<ReaderActions> actions,
                                 const OpenWindow& openWindow, std::function<void()> requestUnsubscribe,
                                 QWidget* parent)
    : QFrame(parent), model_(std::move(model)), actions_(std::move(actions)),
      requestUnsubscribe_(std::move(requestUnsubscribe)), moreMenu_(new QMenu(this)) {
    setObjectName(QStringLiteral("readerActionBar"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* const row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    // The mail buttons have a layout of their own, so rebuild() can replace them without
    // disturbing what stands to their right.
    buttonRow_ = new QHBoxLayout;
    buttonRow_->setContentsMargins(0, 0, 0, 0);
    buttonRow_->setSpacing(2);
    row->addLayout(buttonRow_);
    row->addWidget(separator(this), 0, Qt::AlignVCenter);
    // The members are used here because the parameters `model` and `actions` were moved from in
    // the initialiser list and are now null.
    snooze_ = new SnoozeMenu(model_->loop(), actions_, this);
    row->addWidget(snooze_);
    row->addWidget(ReaderSlots::aiMenu(model_, openWindow, this));
    // The handler reads more_ at the click, by which time it is assigned. The menu opens with its
    // corner at the button's bottom left.
    more_ = new ToolButton(
        model_->loop(), "ellipsis", QStringLiteral("More actions"), false, false, Tip::Anchor::trailing,
        [this] { moreMenu_->popup(more_->mapToGlobal(QPoint(0, more_->height()))); }, this);
    row->addWidget(more_);
    // Comes last, since refresh() needs buttonRow_ and moreMenu_ to exist.
    ModelWatch::watch(this, [this] { refresh(); });
}

// Permanent deletion and blocked images are read even without a selected message; the fields taken
// from the message then keep their defaults. That includes selectedAndNotFromMe, which is set only
// when there is a message to test.
ReaderActionState::Inputs ReaderActionBar::inputsFrom(const AppModel& model) {
    ReaderActionState::Inputs inputs;
    const std::optional<StoredMessage> message = model.selectedMessage();
    inputs.deletesPermanently = model.deletesPermanently();
    if (model.body.get()) {
        inputs.remoteBlocked = model.body.get()->remoteBlocked;
    }
    if (message) {
        inputs.flagged = message->flagged;
        inputs.seen = message->seen;
        inputs.category = message->category;
        inputs.hasUnsubscribeMethod =
            UnsubscribeMethod::parse(message->listUnsubscribe, message->listUnsubscribePost).has_value();
        inputs.selectedAndNotFromMe = !model.isFromMe(*message);
        inputs.senderAddress = message->fromAddress;
    }
    return inputs;
}

void ReaderActionBar::refresh() {
    const ReaderActionState state = ReaderActionState::make(inputsFrom(*model_));
    // shown_ is empty before the first run and so equals no state, which makes the first build
    // happen. Later an equal state leaves the buttons and an open menu untouched.
    if (shown_ == state) {
        return;
    }
    shown_ = state;
    rebuild(state);
    fillMoreMenu(state);
}

// Replaces the mail buttons and keeps buttons_ in the order they are added, which is left to
// right.
void ReaderActionBar::rebuild(const ReaderActionState& state) {
    for (ToolButton* const button : buttons_) {
        buttonRow_->removeWidget(button);
        // Deferred, because the click that changed the state may still be running inside this
        // button. Clearing buttons_ below keeps toolButtons() from returning one that is about to
        // go.
        button->deleteLater();
    }
    buttons_.clear();
    RunLoop& loop = model_->loop();
    const std::shared_ptr<ReaderActions> actions = actions_;
    const auto add = [&](const std::string& symbol, const std::string& help, bool active,
                         std::function<void()> action) {
        auto* const button = new ToolButton(loop, symbol, QString::fromStdString(help), active, false,
                                            Tip::Anchor::center, std::move(action), this);
        button->setProperty("systemImage", QString::fromStdString(symbol));
        buttonRow_->addWidget(button);
        buttons_.push_back(button);
    };
    add("archivebox", ReaderActionState::archiveHelp(), false, [actions] { actions->archive(); });
    add("trash", state.deleteHelp, false, [actions] { actions->deleteSelection(); });
    // Flag is the one button that can be drawn active; the read button shows its state through its
    // symbol and help.
    add(state.flagSymbol, state.flagHelp, state.flagActive, [actions] { actions->toggleFlag(); });
    add(state.readSymbol, state.readHelp, false, [actions] { actions->toggleRead(); });
}

// Fills the menu anew in a fixed order: the reply entries are there for every state, and each
// optional group brings its own separator, so a group left out leaves no stray line.
void ReaderActionBar::fillMoreMenu(const ReaderActionState& state) {
    moreMenu_->clear();
    const std::shared_ptr<ReaderActions> actions = actions_;
    // The menu is the connection's context, so the handler is dropped with it. The entry is
    // returned for callers that adjust it further, as the category loop does.
    const auto add = [&](QMenu* menu, const char* title, std::function<void()> action) {
        QAction* const entry = menu->addAction(QString::fromUtf8(title));
        QObject::connect(entry, &QAction::triggered, menu, std::move(action));
        return entry;
    };
    add(moreMenu_, "Reply", [actions] { actions->reply(ComposeFactory::Kind::reply); });
    add(moreMenu_, "Reply All", [actions] { actions->reply(ComposeFactory::Kind::replyAll); });
    add(moreMenu_, "Forward", [actions] { actions->reply(ComposeFactory::Kind::forward); });
    if (state.showLoadImages) {
        moreMenu_->addSeparator();
        add(moreMenu_, "Load Images", [actions] { actions->loadImagesOnce(); });
        // With an empty sender the entry would name nobody, so only the one-time load is offered.
        if (!state.imageSender.empty()) {
            // As in the images chip's menu, which opens only when the chip is held.
            moreMenu_->addAction(QString::fromStdString("Always Load Images from " + state.imageSender),
                                 moreMenu_, [actions] { actions->alwaysLoadImagesFromSender(); });
        }
    }
    if (state.showUnsubscribe) {
        moreMenu_->addSeparator();
        add(moreMenu_, "Unsubscribe…", [request = requestUnsubscribe_] {
            if (request) {
                request();
            }
        });
    }
    if (state.showSenderEntries) {
        moreMenu_->addSeparator();
        add(moreMenu_, "No Reply Needed", [actions] { actions->dismissFromReplyLists(); });
        QMenu* const senders = moreMenu_->addMenu(QStringLiteral("Move Sender to"));
        for (const MailCategory category : allMailCategories) {
            // The temporary string lives until the end of this statement, and add() copies the
            // text into a QString before that, so the pointer stays valid for as long as it is
            // used.
            QAction* const entry = add(senders, std::string(title(category)).c_str(),
                                       [actions, category] { actions->moveSendersToTab(category); });
            // The sender's present category stays listed but cannot be chosen, so the submenu has
            // the same entries for every message.
            entry->setEnabled(category != state.ownCategory);
        }
    }
}

void ReaderActionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The inset is half the 0.5 pen width. The stroke therefore runs from 0 to 0.5 at the left
    // edge, and none of it is cut off by the widget's bounds.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius, cornerRadius);
    painter.fillPath(shape, resolved(fieldFillColor, this));
    painter.setPen(QPen(resolved(hairlineColor, this), 0.5));
    painter.drawPath(shape);
}

} // namespace tolvex
