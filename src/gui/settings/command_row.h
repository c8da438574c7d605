#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tolvex {

// A shell line to copy: the line in small monospaced type (selectable, at most two lines), then "Copy",
// which puts exactly that text on the clipboard and reads "Copied" from then on. Main thread.
class CommandRow final : public QWidget {
public:
    explicit CommandRow(const QString& command, QWidget* parent = nullptr);

    QString command() const;
    QLabel* line() const { return line_; }
    QPushButton* copyButton() const { return copy_; }

private:
    void copy();

    QLabel* line_;
    QPushButton* copy_;
};

} // namespace tolvex
