#pragma once

#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace tolvex {

class AppModel;

// The settings window's Appearance pane: the look, accent, window background, list density, the two
// text sizes and a colour per account. Each control writes its setting at once. Main thread.
class AppearancePane final : public QWidget {
public:
    explicit AppearancePane(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

private:
    void rebuildAccounts();

    std::shared_ptr<AppModel> model_;
    QVBoxLayout* accounts_;
    QWidget* accountRows_;
};

} // namespace tolvex
