// The AI button of the reader's action bar and its menu: open the Ask AI window, summarise the open
// conversation, translate the selected message; while AI is off, a note and a way to Settings. The
// entries are built afresh each time the menu opens; the tip follows the model's AI choice. Main thread.
#pragma once

#include "gui/open_window.h"

#include <QWidget>

#include <memory>

class QMenu;

namespace tolvex {

class AppModel;
class ToolButton;

class AIMenu final : public QWidget {
    Q_OBJECT

public:
    AIMenu(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent = nullptr);

    QMenu* menu() const { return menu_; }
    ToolButton* button() const { return button_; }
    // Replaces the entries with those of the model's state now.
    void populate();
    static QString tipText(bool aiOn);

private:
    std::shared_ptr<AppModel> model_;
    OpenWindow openWindow_;
    ToolButton* button_;
    QMenu* menu_;
};

} // namespace tolvex
