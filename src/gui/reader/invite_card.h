// The calendar invitation of the open message: what, when, where and from whom, the Accept, Maybe and
// Decline buttons of a request (or the answer already given) and the "Open in Calendar" link. The
// answers are enabled only while the open message's account can send. Follows the answers given and the
// accounts. Main thread.
#pragma once

#include "content/calendar_invite.h"

#include <QFrame>

#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tolvex {

class AppModel;
class ReaderActions;

class InviteCard final : public QFrame {
public:
    InviteCard(std::shared_ptr<AppModel> model, std::shared_ptr<ReaderActions> actions, CalendarInvite invite,
               QWidget* parent = nullptr);

    // The answer buttons in answer order; empty while they are not shown.
    const std::vector<QPushButton*>& answerButtons() const { return answers_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshActions();
    void refreshAccent();

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<ReaderActions> actions_;
    CalendarInvite invite_;
    QHBoxLayout* actionRow_;
    QLabel* titleSymbol_;
    QPushButton* open_;
    std::vector<QPushButton*> answers_;
    std::vector<QWidget*> answerWidgets_;
    std::optional<std::pair<std::optional<CalendarInvite::Answer>, bool>> shown_;
};

} // namespace tolvex
