#pragma once

#include "app/settings/settings_pane.h"
#include "gui/open_window.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tolvex {

class AppModel;
class NotificationSounds;
class SettingsSidebarRow;

// The settings window: a pane list on the left, the chosen pane on the right; the pane last chosen is
// stored under "settingsPane". Frameless and fixed at 780 × 560: dragged by its background, closed by
// its close button, Escape or Ctrl+W. Main thread.
class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

    // Opens the desktop's notification settings. Empty: the desktop's own panel.
    std::function<void()> openNotificationSettings;
    // Opens another window of the app (the Agents pane's Agent Activity). Empty: nothing.
    OpenWindow openWindow;
    // The sounds the General pane offers; the desktop's sound theme unless set before the pane is built.
    std::shared_ptr<NotificationSounds> sounds;

    SettingsPane pane() const { return pane_; }
    void selectPane(SettingsPane pane);
    QWidget* paneView() const { return paneView_; }
    const std::vector<SettingsSidebarRow*>& rows() const { return rows_; }
    // The store's senders whose images load, as read when the window was last shown.
    const std::vector<std::string>& imageSenders() const { return imageSenders_; }

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showPane();
    QWidget* makePane(SettingsPane pane);

    // The width of the hairline around the window.
    static constexpr int edge = 1;

    std::shared_ptr<AppModel> model_;
    SettingsPane pane_;
    QWidget* background_;
    std::vector<SettingsSidebarRow*> rows_;
    QLabel* title_;
    QLabel* subtitle_;
    QScrollArea* scroll_;
    QWidget* paneView_ = nullptr;
    std::vector<std::string> imageSenders_;
};

} // namespace tolvex
