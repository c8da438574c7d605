#pragma once

#include <QWidget>

namespace tolvex {

class UserDefaults;

// The settings window's Keys and Search pane: the single-key shortcuts switch and what the keys and the
// search filters are. Main thread.
class KeysPane final : public QWidget {
public:
    explicit KeysPane(UserDefaults& defaults, QWidget* parent = nullptr);
};

} // namespace tolvex
