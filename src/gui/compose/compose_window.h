#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>

namespace tolvex {

class AppModel;

// One draft being written, in a window of its own.
class ComposeWindow final : public QWidget {
public:
    ComposeWindow(std::shared_ptr<AppModel> model, std::int64_t draftId, QWidget* parent = nullptr);

private:
    std::shared_ptr<AppModel> model_;
    std::int64_t draftId_;
};

} // namespace tolvex
