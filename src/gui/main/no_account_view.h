// What the main window shows in place of its panes when no account is configured: an invitation to add
// one, a link to the settings, and right after a removal the model's status with the assurance that the
// mail server was not touched. Reads the model's status and the accent. Main thread.
#pragma once

#include "gui/open_window.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace tolvex {

class AppModel;

class NoAccountView final : public QWidget {
public:
    NoAccountView(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent = nullptr);

    // The message under the title for a status text.
    static QString messageFor(const std::string& status);

    QLabel* message() const { return message_; }
    QPushButton* addAccountButton() const { return addAccount_; }
    QPushButton* settingsLink() const { return settings_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLook();
    std::shared_ptr<AppModel> model_;
    QLabel* symbol_;
    QLabel* message_;
    QPushButton* addAccount_;
    QPushButton* settings_;
};

} // namespace tolvex
