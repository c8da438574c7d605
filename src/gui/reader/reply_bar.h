// The inline reply field at the foot of the reader: a short text (or one of the replies the AI
// suggests), the account to send from, and Send or Ctrl+Return. Attach and Formatting hand the text over
// to a compose window instead. Made for one message: another message gets a new bar. Main thread.
#pragma once

#include "gui/compose/chip_row.h"
#include "gui/open_window.h"
#include "store/records/stored_message.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QMenu;

namespace tolvex {

class AppModel;

class ToolButton;

class ReplyBar final : public QWidget {
public:
    ReplyBar(std::shared_ptr<AppModel> model, OpenWindow openWindow, StoredMessage message,
             QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* suggestButton() const { return suggest_; }
    QToolButton* fromButton() const { return from_; }
    QMenu* fromMenu() const { return fromMenu_; }
    ToolButton* attachButton() const { return attach_; }
    ToolButton* formattingButton() const { return formatting_; }
    QWidget* suggestionRow() const { return suggestionRow_; }
    std::vector<QWidget*> suggestionChips() const;

    // The id of the account the reply goes from: the one chosen, else the message's own.
    std::string sendingAccount() const;
    void chooseAccount(const std::string& email);
    bool canSend() const;
    const std::vector<std::string>& suggestions() const { return suggestions_; }

    // The first word of the sender's name, else of its address.
    static std::string senderFirstName(const StoredMessage& message);
    // The editor's height in lines for a text: its lines (a last empty line counts), 2 to 4.
    static int visibleLines(int textLines);

    // Each runs its work in a task.
    void send();
    void requestSuggestions();
    void openInComposer();
    void useSuggestion(const std::string& suggestion);
    // Shows these suggestions as chips (what a suggestion request ends with).
    void offerSuggestions(std::vector<std::string> found);
    // A suggestion as its chip shows it: on one line, its line breaks and runs of blanks one space.
    static std::string chipLine(const std::string& suggestion);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    friend struct ReplyBarTasks;

    void refresh();
    // The colours of the look now in effect that refresh() does not set.
    void applyLook();
    void fitEditor();
    void showSuggestions();
    void rebuildFromMenu();

    std::shared_ptr<AppModel> model_;
    OpenWindow openWindow_;
    StoredMessage message_;
    std::optional<std::string> fromAccount_;
    bool sending_ = false;
    std::vector<std::string> suggestions_;
    bool suggesting_ = false;

    ChipRow* suggestionRow_;
    QPlainTextEdit* editor_;
    ToolButton* attach_;
    ToolButton* formatting_;
    QPushButton* suggest_;
    QToolButton* from_;
    QMenu* fromMenu_;
    QPushButton* send_;
    QLabel* sendLabel_;
    QLabel* sendKeys_;
};

} // namespace tolvex
