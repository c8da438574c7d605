#pragma once

#include "gui/open_window.h"

#include <QMenu>

#include <memory>

namespace tolvex {

class AppModel;

// The "Message" menu over the model's selection. Titles and enabled states follow the model (a model
// watch), so its keys always act on the current state. New, reply, reply to all, forward and edit draft
// start a task that opens the draft's compose window once it exists. Main thread.
class MessageMenu final : public QMenu {
public:
    MessageMenu(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent = nullptr);

private:
    void update();
    void deleteSelection();
    void fillMoveTargets();

    std::shared_ptr<AppModel> model_;
    OpenWindow openWindow_;
    QAction* newMessage_ = nullptr;
    QAction* reply_ = nullptr;
    QAction* replyAll_ = nullptr;
    QAction* forward_ = nullptr;
    QAction* editDraft_ = nullptr;
    QAction* archive_ = nullptr;
    QAction* delete_ = nullptr;
    QMenu* moveTo_ = nullptr;
    QAction* flag_ = nullptr;
    QAction* read_ = nullptr;
    QAction* empty_ = nullptr;
    QAction* loadImages_ = nullptr;
};

} // namespace tolvex
