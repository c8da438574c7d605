// The format bar's link prompt: a popup with the address field, the refusal line and the Remove Link and
// Add buttons. Opening empties the field and hides the refusal line; a refused Add shows the line and
// keeps the popup open until the next opening; dismissing it keeps the field and the line. Main thread.
#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tolvex {

class LinkPrompt final : public QFrame {
public:
    // `add` makes the link and says whether the address was taken; `removeLink` drops links.
    LinkPrompt(std::function<bool(const QString&)> add, std::function<void()> removeLink, QWidget* parent);

    // Shows the prompt under `anchor`.
    void open(QWidget* anchor);
    void add();
    void removeLink();

    QLineEdit* field() const { return field_; }
    bool errorShown() const;
    QPushButton* addButton() const { return addButton_; }
    QPushButton* removeButton() const { return removeButton_; }

private:
    std::function<bool(const QString&)> add_;
    std::function<void()> removeLink_;
    QLineEdit* field_;
    QLabel* error_;
    QPushButton* removeButton_;
    QPushButton* addButton_;
    bool errorShown_ = false;
};

} // namespace tolvex
