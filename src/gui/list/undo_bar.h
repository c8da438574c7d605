// The floating bar at the bottom of the message list that offers to undo the model's pending action:
// its label and an Undo button (Ctrl+Z) on a raised, shadowed panel. It also times the offer: a task on the
// model's loop, keyed by the offer's id, sleeps the undo window on the continuous clock and then asks the
// model to drop that offer (a newer one stays). It never commits anything itself. Main thread.
#pragma once

#include "app/app_model.h"
#include "platform/async/task_handle.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QAbstractButton;

namespace tolvex {

class UndoBar final : public QWidget {
public:
    explicit UndoBar(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);
    ~UndoBar() override;

    // The offer to show; a new id restarts the timer, none stops it.
    void setOffer(const std::optional<AppModel::UndoOffer>& offer);
    const std::optional<AppModel::UndoOffer>& offer() const { return offer_; }
    // The whole label (the shown one may be cut short).
    const QString& fullLabel() const { return fullLabel_; }

    QAbstractButton* undoButton() const { return button_; }
    QLabel* label() const { return label_; }

    // The bar's height with its outer padding.
    static constexpr int outerPadding = 10;

    // Ctrl+Z: undoes the typing of a focused editable text field, else the model's offer.
    void undoFromKeyboard();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showLabel();
    static Task<void> dismissWhenDue(std::weak_ptr<AppModel> model, std::string offerID, double seconds);

    std::shared_ptr<AppModel> model_;
    std::optional<AppModel::UndoOffer> offer_;
    TaskHandle timer_;
    QString fullLabel_;
    QLabel* label_;
    QAbstractButton* button_;
};

} // namespace tolvex
