#pragma once

#include <QObject>

namespace tolvex {

// Text fields claim Ctrl+Backspace for themselves (deleting a word); this filter, installed on the
// application, leaves that key to the menu's delete item, which deletes to the line start when a text
// field has the focus. Main thread.
class EditorShortcutFilter final : public QObject {
public:
    explicit EditorShortcutFilter(QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tolvex
