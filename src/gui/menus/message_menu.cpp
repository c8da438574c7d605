/*
 * Builds the Message menu once and then keeps its titles and enabled states in step with the
 * model. Simple items call the model directly; those that need a draft spawn a task on the model's
 * loop, which waits for the draft's id and passes it to `openWindow`. The model watch drives
 * update(), which takes everything it shows from one MessageMenuState. Deleting first offers the
 * key to the focused text field, and the folder list is filled only when its submenu opens.
 */
#include "gui/menus/message_menu.h"

#include "app/app_model.h"
#include "gui/list/move_targets.h"
#include "gui/logic/message_menu_state.h"
#include "gui/menus/delete_to_line_start.h"
#include "gui/menus/menu_action.h"
#include "gui/model_watch.h"
#include "platform/async/spawn.h"

#include <QApplication>

#include <utility>

namespace tolvex {

namespace {

using Kind = ComposeFactory::Kind;

// Both tasks hold their own copies: the menu may be gone when the draft arrives.
Task<void> openNewDraft(std::shared_ptr<AppModel> model, std::optional<Kind> kind, OpenWindow openWindow) {
    // No draft means no window. With an id of 42, the compose window is opened for draft 42.
    const std::optional<std::int64_t> draft = co_await AppModel::createDraft(model, kind);
    if (draft) {
        openWindow(QStringLiteral("compose"), draft);
    }
}

// Parameters are taken by value so that they live in the coroutine's frame across the wait;
// references could dangle by then.
Task<void> openEditedDraft(std::shared_ptr<AppModel> model, OpenWindow openWindow) {
    const std::optional<std::int64_t> draft = co_await AppModel::editOpenDraft(model);
    if (draft) {
        openWindow(QStringLiteral("compose"), draft);
    }
}

} // namespace

MessageMenu::MessageMenu(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent)
    : QMenu(QStringLiteral("Message"), parent), model_(std::move(model)), openWindow_(std::move(openWindow)) {
    setObjectName(QStringLiteral("messageMenu"));
    // Copied into each connection below. Capturing `this` is fine there, since the menu is the
    // connections' context object and they end with it; the spawned task gets copies of the
    // members instead.
    const auto startDraft = [this](std::optional<Kind> kind) {
        spawn(model_->loop(), openNewDraft(model_, kind, openWindow_));
    };

    newMessage_ = addMenuAction(*this, QStringLiteral("New Message"), QStringLiteral("newMessage"),
                                ShortcutCommand::newMessage);
    // No kind is passed, as a new message starts from no other message.
    connect(newMessage_, &QAction::triggered, this, [startDraft] { startDraft(std::nullopt); });
    addSeparator();
    reply_ = addMenuAction(*this, QStringLiteral("Reply"), QStringLiteral("reply"), ShortcutCommand::reply);
    connect(reply_, &QAction::triggered, this, [startDraft] { startDraft(Kind::reply); });
    replyAll_ = addMenuAction(*this, QStringLiteral("Reply All"), QStringLiteral("replyAll"),
                              ShortcutCommand::replyAll);
    connect(replyAll_, &QAction::triggered, this, [startDraft] { startDraft(Kind::replyAll); });
    forward_ =
        addMenuAction(*this, QStringLiteral("Forward"), QStringLiteral("forward"), ShortcutCommand::forward);
    connect(forward_, &QAction::triggered, this, [startDraft] { startDraft(Kind::forward); });
    editDraft_ = addMenuAction(*this, QStringLiteral("Edit Draft"), QStringLiteral("editDraft"),
                               ShortcutCommand::editDraft);
    connect(editDraft_, &QAction::triggered, this,
            [this] { spawn(model_->loop(), openEditedDraft(model_, openWindow_)); });
    addSeparator();
    archive_ =
        addMenuAction(*this, QStringLiteral("Archive"), QStringLiteral("archive"), ShortcutCommand::archive);
    connect(archive_, &QAction::triggered, this, [this] { model_->perform(MailAction::archive()); });
    // This title holds until the watch at the end of the constructor first runs; from then on it
    // comes from the state, as does the one of the item for emptying a folder.
    delete_ = addMenuAction(*this, QStringLiteral("Move to Trash"), QStringLiteral("delete"),
                            ShortcutCommand::deleteSelection);
    connect(delete_, &QAction::triggered, this, [this] { deleteSelection(); });
    moveTo_ = addMenu(QStringLiteral("Move to"));
    moveTo_->setObjectName(QStringLiteral("moveTo"));
    // The submenu and its entry in this menu are two objects, so each gets a name. update()
    // enables or disables the entry.
    moveTo_->menuAction()->setObjectName(QStringLiteral("moveToItem"));
    // Filled anew at each opening, so the folders are those of that moment and no watch has to
    // keep a closed submenu current.
    connect(moveTo_, &QMenu::aboutToShow, this, [this] { fillMoveTargets(); });
    flag_ = addMenuAction(*this, QStringLiteral("Flag / Unflag"), QStringLiteral("flag"),
                          ShortcutCommand::toggleFlag);
    connect(flag_, &QAction::triggered, this, [this] { model_->toggleFlag(); });
    read_ = addMenuAction(*this, QStringLiteral("Mark as Read / Unread"), QStringLiteral("read"),
                          ShortcutCommand::toggleRead);
    connect(read_, &QAction::triggered, this, [this] { model_->toggleRead(); });
    addSeparator();
    // Not kept in a member: update() doesn't touch this item, so it stays enabled whatever is
    // selected.
    QAction* const markAll = addMenuAction(*this, QStringLiteral("Mark All as Read"),
                                           QStringLiteral("markAllRead"), ShortcutCommand::markAllRead);
    connect(markAll, &QAction::triggered, this, [this] { model_->markAllRead(); });
    empty_ = addMenuAction(*this, QStringLiteral("Empty Trash…"), QStringLiteral("emptyFolder"));
    // Empties nothing yet: the property raises the confirmation, and the work waits for its
    // answer.
    connect(empty_, &QAction::triggered, this, [this] { model_->confirmEmptyFolder = true; });
    addSeparator();
    loadImages_ = addMenuAction(*this, QStringLiteral("Load Images"), QStringLiteral("loadImages"));
    connect(loadImages_, &QAction::triggered, this, [this] { model_->loadImagesOnce(); });

    // Must stay last: the watch calls update() at once, and that uses the item pointers set above.
    ModelWatch::watch(this, [this] { update(); });
}

// Hides QWidget::update(), so within this class the name means titles and states, not a repaint.
// The model is read here, inside the watch, which is how the watch learns what to follow. A
// disabled action doesn't answer its shortcut either, so these states also decide which keys work.
void MessageMenu::update() {
    const MessageMenuState state = MessageMenuState::of(*model_);
    newMessage_->setEnabled(state.canCreate);
    for (QAction* const action : {reply_, replyAll_, forward_}) {
        action->setEnabled(state.oneMessage);
    }
    editDraft_->setEnabled(state.editDraft);
    for (QAction* const action : {archive_, delete_, moveTo_->menuAction(), flag_, read_}) {
        action->setEnabled(state.anySelected);
    }
    delete_->setText(QString::fromStdString(state.deleteTitle));
    empty_->setText(QString::fromStdString(state.emptyTitle));
    empty_->setEnabled(state.canEmpty);
    loadImages_->setEnabled(state.canLoadImages);
}

// Runs for the key and for a click alike. An editable field with the focus keeps the mail from
// being deleted even when it is empty; a read-only field doesn't, and the selected mail goes.
void MessageMenu::deleteSelection() {
    // A text field with the focus takes the key as "delete to the line start", and no mail goes.
    if (deleteToLineStart(QApplication::focusWidget())) {
        return;
    }
    model_->deleteSelection();
}

void MessageMenu::fillMoveTargets() {
    // Removes the entries of the previous opening, which would otherwise be listed twice.
    moveTo_->clear();
    // A chosen folder moves the selection at once.
    MoveTargets::fill(*moveTo_, model_, [](const std::function<void()>& move) { move(); });
}

} // namespace tolvex
