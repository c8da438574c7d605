#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>

namespace tolvex {

class AppModel;
class ComposeView;

// One draft being written, in a window of its own: it hosts the draft's ComposeView and runs the view's
// closing steps once, when the window closes (by the user or by itself after a send or a discard).
class ComposeWindow final : public QWidget {
public:
    ComposeWindow(std::shared_ptr<AppModel> model, std::int64_t draftId, QWidget* parent = nullptr);

    ComposeView* view() const { return view_; }
    std::int64_t draftId() const { return draftId_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<AppModel> model_;
    std::int64_t draftId_;
    QWidget* background_;
    ComposeView* view_;
};

} // namespace tolvex
