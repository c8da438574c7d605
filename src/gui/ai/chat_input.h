// The box in which a question about the mail is typed: a field that grows from 1 to 4 lines (2 to 5 when
// tall) and then scrolls, and a round send button. Return sends, Shift+Return breaks the line. Sending
// needs AI on, no turn running and some text; it starts a new conversation first when the instance starts
// over, hands the text as typed to the model, empties the field and calls `sent`, whatever the model did
// with it. With AI off the field takes no text and says why. A click anywhere on the box focuses the
// field. Main thread.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAbstractButton;
class QPlainTextEdit;

namespace tolvex {

class AppModel;

class ChatInput final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        QString placeholder;
        bool tall = false;
        bool startsOver = false;
        // The account scope of the questions; none for all accounts. Read at each send.
        std::function<std::optional<std::string>()> accountID;
        std::function<void()> sent;
    };

    ChatInput(std::shared_ptr<AppModel> model, Options options, QWidget* parent = nullptr);

    QPlainTextEdit* field() const { return field_; }
    QAbstractButton* sendButton() const { return send_; }
    bool canSend() const;
    void send();
    bool focused() const;
    // The field's height for a number of lines.
    int fieldHeight(int lines) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void fitField();

    std::shared_ptr<AppModel> model_;
    Options options_;
    QPlainTextEdit* field_;
    QAbstractButton* send_;
};

} // namespace tolvex
