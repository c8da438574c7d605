// One question of the Ask AI conversation as the model holds it: the question, the finished steps and
// the one in progress, an error, the answer, a proposed action with its buttons and outcome, the messages
// it rests on, and where the mail went with a Copy button. Drawn once from a copy of the turn; the
// transcript makes it anew when the turn changes. Opening a source from the Ask AI window brings the
// main window forward. Main thread.
#pragma once

#include "app/app_model.h"

#include <QWidget>

#include <memory>
#include <vector>

class QAbstractButton;

namespace tolvex {

class ChatTurnView final : public QWidget {
    Q_OBJECT

public:
    ChatTurnView(std::shared_ptr<AppModel> model, AppModel::AskTurn turn, QWidget* parent = nullptr);

    const AppModel::AskTurn& turn() const { return turn_; }
    // Null when not shown.
    QAbstractButton* confirmButton() const { return confirm_; }
    QAbstractButton* cancelButton() const { return cancel_; }
    QAbstractButton* copyButton() const { return copy_; }
    // One per source, in order.
    const std::vector<QWidget*>& sourceRows() const { return sourceRows_; }

    // Shows the message in the main window; from the Ask AI window, also raises the first other window
    // that can be a main window.
    static void openSource(AppModel& model, const StoredMessage& message);
    static constexpr const char* askWindowTitle = "Ask AI";

private:
    QWidget* questionRow();
    QWidget* stepRow(const AppModel::AskTurn::Step& step);
    QWidget* workingRow(const QString& text);
    QWidget* errorLine(const QString& text);
    QWidget* sourcesBox();
    QWidget* sourceRow(const StoredMessage& message);
    QWidget* proposalButtons();
    QWidget* provenanceLine();

    std::shared_ptr<AppModel> model_;
    AppModel::AskTurn turn_;
    QAbstractButton* confirm_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
    QAbstractButton* copy_ = nullptr;
    std::vector<QWidget*> sourceRows_;
};

} // namespace tolvex
