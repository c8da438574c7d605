// The line under the chat's question input: which provider answers and that nothing changes without a
// button press, or "AI is off.". Follows the model's AI choice. Main thread.
#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace tolvex {

class AppModel;

class ChatFootnote final : public QWidget {
    Q_OBJECT

public:
    explicit ChatFootnote(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

    QString text() const;

private:
    std::shared_ptr<AppModel> model_;
    QLabel* text_;
};

} // namespace tolvex
