/*
 * Lays out one form section from top to bottom: an introduction, a CommandRow with the install
 * command, and a note on using it. All of it is settled when the pane is constructed.
 */
#include "gui/settings/terminal_pane.h"

#include "app/settings/shell_commands.h"
#include "gui/settings/command_row.h"
#include "gui/settings/settings_form.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tolvex {

TerminalPane::TerminalPane(QWidget* parent) : QWidget(parent) {
    setObjectName("terminalPane");
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* const form = new SettingsForm(this);
    column->addWidget(form);
    QVBoxLayout* const rows = form->addSection();
    rows->addWidget(SettingsForm::caption(QStringLiteral("Read and answer mail in a terminal window with the "
                                                         "tolvex command. Run this once in a terminal:"),
                                          this));
    // The command is made for the executable now running, as ShellCommands reports it, so it
    // belongs to the copy of the app that is open. Qt deletes the row through its parent.
    command_ = new CommandRow(
        QString::fromStdString(ShellCommands::installCommand(ShellCommands::runningExecutable())), this);
    rows->addWidget(command_);
    rows->addWidget(SettingsForm::caption(
        QStringLiteral(
            "Then type tolvex for the full-screen client (quit this window first: only one of them "
            "can sync at a time; press ? for keys). Commands such as tolvex list, tolvex search "
            "invoice --json and tolvex help work while the app is open and can be used in scripts."),
        this));
}

} // namespace tolvex
