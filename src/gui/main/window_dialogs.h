// The main window's confirmations and alerts, each raised by one model property: deleting messages
// permanently, removing an account, emptying a folder, the update notice and the error. Each is a
// window-modal message box opened without a nested loop, one at a time in that order; while one is
// shown its texts follow the model, and answering or dismissing it writes its property back. A box
// whose property the model cleared closes. Main thread.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace tolvex {

class AppModel;

class WindowDialogs final : public QObject {
public:
    enum class Kind { none, permanentDelete, removeAccount, emptyFolder, updateNotice, error };

    // Owned by `window`.
    static WindowDialogs* attach(QWidget* window, std::shared_ptr<AppModel> model);

    // The dialog shown now, or null, and its kind.
    QMessageBox* shown() const { return shown_; }
    Kind shownKind() const { return shown_ ? shownKind_ : Kind::none; }

private:
    WindowDialogs(QWidget* window, std::shared_ptr<AppModel> model);
    // The first dialog the model asks for, in the order of attachment.
    Kind wanted() const;
    void refresh();
    void open(Kind kind);
    // Texts (and, for the update notice, buttons) of the shown box from the model.
    void fill();
    // The app's look on the shown box, after its buttons are in place.
    void applyLook();
    void answered(QAbstractButton* clicked);

    QWidget* window_;
    std::shared_ptr<AppModel> model_;
    QPointer<QMessageBox> shown_;
    Kind shownKind_ = Kind::none;
    QPointer<QAbstractButton> action_;
    QPointer<QAbstractButton> later_;
};

} // namespace tolvex
