/*
 * Turns requests set in the model into message boxes, one at a time, and writes the answers back.
 * A watch calls refresh() on each change: it updates the open box, closes it if its request is
 * gone, or opens the next one chosen by wanted(). open() creates the box and its fixed buttons,
 * fill() writes the texts that may change while it is up, and answered() clears or carries out the
 * request and asks for the next. shown_, shownKind_ and action_ describe the current box and are
 * set together before fill() uses them.
 */
#include "gui/main/window_dialogs.h"

#include "app/app_model.h"
#include "gui/logic/window_dialog_texts.h"
#include "gui/model_watch.h"
#include "gui/theme/alert_look.h"
#include "platform/async/spawn.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <utility>

namespace tolvex {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Labels of the box show mail and server texts as they are.
void setTexts(QMessageBox& box, const QString& title, const QString& message) {
    box.setTextFormat(Qt::PlainText);
    box.setText(title);
    box.setInformativeText(message);
    // This label exists only once setInformativeText() has been given a text, so it is looked up
    // afterwards, by the name Qt gives it. If none is found, the box stays as it is.
    if (auto* const informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }
}

// Asks about the open box's own request only. If a delete confirmation is requested while an error
// is up, wanted() already names the confirmation, but the error stays until it is answered.
bool stillWanted(const AppModel& model, WindowDialogs::Kind kind) {
    switch (kind) {
    case WindowDialogs::Kind::permanentDelete:
        return model.confirmPermanentDelete.get();
    case WindowDialogs::Kind::removeAccount:
        return model.accountToRemove.get().has_value();
    case WindowDialogs::Kind::emptyFolder:
        return model.confirmEmptyFolder.get();
    case WindowDialogs::Kind::updateNotice:
        return model.updateNotice.get().has_value();
    case WindowDialogs::Kind::error:
        return model.lastError.get().has_value();
    case WindowDialogs::Kind::none:
        break;
    }
    return false;
}

} // namespace

WindowDialogs* WindowDialogs::attach(QWidget* window, std::shared_ptr<AppModel> model) {
    return new WindowDialogs(window, std::move(model));
}

WindowDialogs::WindowDialogs(QWidget* window, std::shared_ptr<AppModel> model)
    : QObject(window), window_(window), model_(std::move(model)) {
    ModelWatch::watch(this, [this] { refresh(); });
}

// The order is the priority when several requests wait: confirmations come before the update
// notice, and errors come last.
WindowDialogs::Kind WindowDialogs::wanted() const {
    if (model_->confirmPermanentDelete.get()) {
        return Kind::permanentDelete;
    }
    if (model_->accountToRemove.get()) {
        return Kind::removeAccount;
    }
    if (model_->confirmEmptyFolder.get()) {
        return Kind::emptyFolder;
    }
    if (model_->updateNotice.get()) {
        return Kind::updateNotice;
    }
    if (model_->lastError.get()) {
        return Kind::error;
    }
    return Kind::none;
}

void WindowDialogs::refresh() {
    // Every property a dialog reads is read here, so any change comes back to this watch.
    const Kind next = wanted();
    if (shown_) {
        if (stillWanted(*model_, shownKind_)) {
            fill();
            return;
        }
        // The model took the request back: close without answering.
        QMessageBox* const closing = shown_;
        // Cleared and disconnected before close(), because closing emits finished, and that would
        // otherwise count as the user's answer to a request that no longer exists.
        shown_ = nullptr;
        closing->disconnect(this);
        closing->close();
        closing->deleteLater();
    }
    if (next != Kind::none) {
        open(next);
    }
}

void WindowDialogs::open(Kind kind) {
    auto* const box = new QMessageBox(window_);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(QStringLiteral("Tolvex Mail"));
    shown_ = box;
    shownKind_ = kind;
    // Forgets the buttons of the previous box. For an update notice, fill() reads the null action_
    // as "no download button yet".
    action_ = nullptr;
    later_ = nullptr;
    switch (kind) {
    case Kind::permanentDelete:
    case Kind::emptyFolder:
        action_ =
            box->addButton(text(WindowDialogTexts::deletePermanentlyButton), QMessageBox::DestructiveRole);
        // Cancel is the default, so pressing Return by habit deletes nothing.
        box->setDefaultButton(box->addButton(QMessageBox::Cancel));
        break;
    case Kind::removeAccount:
        action_ = box->addButton(text(WindowDialogTexts::removeAccountButton), QMessageBox::DestructiveRole);
        box->setDefaultButton(box->addButton(QMessageBox::Cancel));
        break;
    // The buttons depend on whether the notice offers a download page, which can change while the
    // box is open, so fill() makes them.
    case Kind::updateNotice:
        break;
    case Kind::error:
        box->setDefaultButton(box->addButton(QMessageBox::Ok));
        box->setEscapeButton(box->defaultButton());
        break;
    case Kind::none:
        break;
    }
    fill();
    applyLook();
    connect(box, &QMessageBox::finished, this, [this, box] {
        // Read while the box still exists. deleteLater() only takes effect back in the event loop,
        // so the button pointer stays valid throughout answered().
        QAbstractButton* const clicked = box->clickedButton();
        box->deleteLater();
        // A box that has already been replaced or taken back has no say any more.
        if (shown_ == box) {
            answered(clicked);
        }
    });
    box->open();
}

// Needs an open box. It runs once from open() and again on each model change that leaves the
// request standing, so counts and names stay current.
void WindowDialogs::fill() {
    QMessageBox& box = *shown_;
    switch (shownKind_) {
    case Kind::permanentDelete:
        setTexts(box, text(WindowDialogTexts::permanentDeleteTitle(model_->actionTargets().size())),
                 text(WindowDialogTexts::removedFromServer));
        break;
    case Kind::removeAccount: {
        const std::optional<AccountConfig>& account = model_->accountToRemove.get();
        setTexts(box,
                 text(WindowDialogTexts::removeAccountTitle(account ? std::optional(account->email)
                                                                    : std::nullopt)),
                 text(WindowDialogTexts::removeAccountMessage));
        break;
    }
    case Kind::emptyFolder:
        setTexts(box, text(WindowDialogTexts::emptyFolderTitle(model_->selectedFolder.get())),
                 text(WindowDialogTexts::removedFromServer));
        // open() gave the button a general label; here it gets one based on the number of messages
        // in the folder, which may change while the box waits.
        action_->setText(text(WindowDialogTexts::emptyFolderButton(model_->messagesInSelectedFolder())));
        break;
    case Kind::updateNotice: {
        const std::optional<AppModel::UpdateNotice>& notice = model_->updateNotice.get();
        setTexts(box, text(notice ? notice->title : std::string()),
                 text(notice ? notice->message : std::string()));
        const bool download = notice && notice->downloadPage;
        // Rebuilds the buttons only when needed. A new box has none, so it always gets them; after
        // that, a notice without a download page gives false against a null action_ and nothing
        // happens, until a page appears and the two differ.
        if (download != (action_ != nullptr) || box.buttons().isEmpty()) {
            for (QAbstractButton* button : box.buttons()) {
                // removeButton() takes the button out without deleting it, so it has to be deleted
                // separately.
                box.removeButton(button);
                button->deleteLater();
            }
            if (download) {
                action_ = box.addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
                later_ = box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
                box.setDefaultButton(qobject_cast<QPushButton*>(action_.data()));
                box.setEscapeButton(later_);
            } else {
                action_ = nullptr;
                later_ = box.addButton(QMessageBox::Ok);
                box.setEscapeButton(later_);
            }
            applyLook();
        }
        break;
    }
    case Kind::error:
        setTexts(box, text(WindowDialogTexts::errorTitle), text(model_->lastError.get().value_or("")));
        break;
    case Kind::none:
        break;
    }
}

void WindowDialogs::applyLook() {
    applyAlertLook(*shown_,
                   shownKind_ == Kind::updateNotice ? "arrow.up.forward.app" : "exclamationmark.triangle");
}

// Anything but a click on the action button, including no button at all, counts as a refusal.
void WindowDialogs::answered(QAbstractButton* clicked) {
    const Kind kind = shownKind_;
    const bool acted = clicked != nullptr && clicked == action_;
    // Cleared before the model is written: those writes concern the watch too, and refresh() must
    // not take the answered box for one still open.
    shown_ = nullptr;
    switch (kind) {
    case Kind::permanentDelete:
        model_->confirmPermanentDelete = false;
        if (acted) {
            model_->perform(MailAction::deletePermanently());
        }
        break;
    case Kind::removeAccount:
        if (acted) {
            // Copies the account out before the request is cleared below, since the removal is
            // started with its data.
            if (const std::optional<AccountConfig> account = model_->accountToRemove.get()) {
                spawn(model_->loop(), AppModel::removeAccount(model_, *account));
            }
        }
        // Cleared after either answer; otherwise the closing refresh() would ask the same question
        // again.
        model_->accountToRemove = std::nullopt;
        break;
    case Kind::emptyFolder:
        model_->confirmEmptyFolder = false;
        if (acted) {
            model_->emptySelectedFolder();
        }
        break;
    case Kind::updateNotice:
        if (acted) {
            model_->openUpdateDownloadPage();
        } else {
            model_->updateNotice = std::nullopt;
        }
        break;
    case Kind::error:
        model_->lastError = std::nullopt;
        break;
    case Kind::none:
        break;
    }
    // The next request in line, if any.
    refresh();
}

} // namespace tolvex
