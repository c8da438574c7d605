// The model operations behind the reader's controls. A control captures its argument when it is built
// and calls one of these when it fires; the implementation reads the model at that moment, so the
// operation acts on the selection of the click. Main thread.
#pragma once

#include "content/calendar_invite.h"
#include "content/compose_factory.h"
#include "store/records/mail_category.h"
#include "store/records/timestamp.h"

#include <string>

namespace tolvex {

class ReaderActions {
public:
    virtual ~ReaderActions() = default;

    virtual void archive() = 0;
    virtual void deleteSelection() = 0;
    virtual void toggleFlag() = 0;
    virtual void toggleRead() = 0;
    virtual void copyOpenMessageCode() = 0;
    virtual void loadImagesOnce() = 0;
    virtual void alwaysLoadImagesFromSender() = 0;
    virtual void forgetImageSender(const std::string& address) = 0;
    virtual void dismissFromReplyLists() = 0;
    virtual void moveSendersToTab(MailCategory category) = 0;
    virtual void unsubscribe() = 0;
    virtual void answerInvite(CalendarInvite::Answer answer) = 0;
    virtual void openInvitationFile() = 0;
    virtual void snooze(Timestamp until, const std::string& label) = 0;
    // Creates the draft in a task and opens it in a compose window; nothing opens without a draft.
    virtual void reply(ComposeFactory::Kind kind) = 0;
    // Turns the open server draft into a local one in a task and opens it in a compose window.
    virtual void editOpenDraft() = 0;
    // Empties the selection (back to the chat).
    virtual void clearSelection() = 0;
};

} // namespace tolvex
