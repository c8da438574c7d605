// The centred empty state of a pane: a large symbol, a title, a description and, when given, one action
// shown as a button. Main thread.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace tolvex {

class EmptyStateView final : public QWidget {
    Q_OBJECT

public:
    struct Action {
        QString title;
        std::function<void()> run;
    };

    EmptyStateView(const std::string& systemImage, const QString& title, const QString& description,
                   std::optional<Action> action, QWidget* parent = nullptr);

    QString title() const { return title_; }
    QString description() const { return description_; }
    // Null without an action.
    QPushButton* actionButton() const { return button_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // The symbol's and the description's colours, from the look in use.
    void applyLook();

    std::string systemImage_;
    QString title_;
    QString description_;
    QLabel* symbol_;
    QLabel* text_;
    QPushButton* button_ = nullptr;
};

} // namespace tolvex
