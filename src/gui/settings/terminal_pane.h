#pragma once

#include <QWidget>

namespace tolvex {

class CommandRow;

// The settings window's Terminal pane: the line that puts the tolvex command on the PATH, with Copy, and
// what the command does. Main thread.
class TerminalPane final : public QWidget {
public:
    explicit TerminalPane(QWidget* parent = nullptr);

    CommandRow* commandRow() const { return command_; }

private:
    CommandRow* command_;
};

} // namespace tolvex
