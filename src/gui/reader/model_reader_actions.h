// The reader's operations on the application model; the waiting ones (drafts) run as tasks on the
// model's loop and open the compose window through `openWindow` when a draft comes back. Main thread.
#pragma once

#include "gui/open_window.h"
#include "gui/reader/reader_actions.h"

#include <memory>
#include <optional>

namespace tolvex {

class AppModel;
template <typename T> class Task;

class ModelReaderActions final : public ReaderActions {
public:
    ModelReaderActions(std::weak_ptr<AppModel> model, OpenWindow openWindow);

    void archive() override;
    void deleteSelection() override;
    void toggleFlag() override;
    void toggleRead() override;
    void copyOpenMessageCode() override;
    void loadImagesOnce() override;
    void alwaysLoadImagesFromSender() override;
    void forgetImageSender(const std::string& address) override;
    void dismissFromReplyLists() override;
    void moveSendersToTab(MailCategory category) override;
    void unsubscribe() override;
    void answerInvite(CalendarInvite::Answer answer) override;
    void openInvitationFile() override;
    void snooze(Timestamp until, const std::string& label) override;
    void reply(ComposeFactory::Kind kind) override;
    void editOpenDraft() override;
    void clearSelection() override;

    static Task<void> replyTask(std::shared_ptr<AppModel> model, OpenWindow openWindow,
                                ComposeFactory::Kind kind);
    static Task<void> editDraftTask(std::shared_ptr<AppModel> model, OpenWindow openWindow);

private:
    std::weak_ptr<AppModel> model_;
    OpenWindow openWindow_;
};

} // namespace tolvex
