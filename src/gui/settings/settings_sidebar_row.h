#pragma once

#include "app/settings/settings_pane.h"

#include <QAbstractButton>

namespace tolvex {

// One pane in the settings window's sidebar: its symbol and title, on the accent's tint while it is the
// pane shown. The whole row takes clicks. Main thread.
class SettingsSidebarRow final : public QAbstractButton {
    Q_OBJECT

public:
    SettingsSidebarRow(SettingsPane pane, bool selected, QWidget* parent = nullptr);

    SettingsPane pane() const { return pane_; }
    bool selected() const { return isChecked(); }
    // What is drawn now: the background (transparent when not selected) and the symbol's colour.
    QColor fill() const;
    QColor symbolColor() const;
    QFont titleFont() const;

    QSize sizeHint() const override { return {180, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

private:
    SettingsPane pane_;
};

} // namespace tolvex
