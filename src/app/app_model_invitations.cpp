// Answering the open message's calendar invitation, and opening the invitation with its default program.
#include "app/app_model.h"
#include "platform/ascii_text.h"
#include "platform/async/on_executor.h"
#include "platform/async/spawn.h"

namespace tolvex {

namespace {

// The address named in the invitation's attendees, else the account address.
MailAddress replySender(const AccountConfig& account, const CalendarInvite& invite) {
    for (const MailAddress& own : account.ownAddresses()) {
        for (const MailAddress& attendee : invite.attendees) {
            if (lowercasedASCII(own.address) == lowercasedASCII(attendee.address)) {
                return own;
            }
        }
    }
    return AppModel::accountSender(account);
}

} // namespace

// The name is left out when it is empty or merely repeats the address, so the sender does not
// carry the address twice.
MailAddress AppModel::accountSender(const AccountConfig& account) {
    const bool named = !account.displayName.empty() && account.displayName != account.email;
    return MailAddress::make(named ? std::optional<std::string>(account.displayName) : std::nullopt,
                             account.email);
}

void AppModel::answerInvite(CalendarInvite::Answer answer) {
    const std::optional<CalendarInvite>& open = invite.get();
    const std::optional<StoredMessage> message = selectedMessage();
    if (!open || !message) {
        return;
    }
    const std::optional<AccountConfig> account = findAccount(message->accountID);
    // An unknown account gives a null syncer, so the one check below covers both cases and
    // *account can be read after it.
    const std::shared_ptr<AccountSyncer> syncer = account ? accountSyncer(account->email) : nullptr;
    if (!syncer) {
        return;
    }
    const MailAddress sender = replySender(*account, *open);
    std::optional<OutgoingMessage> reply = open->replyMessage(answer, sender.name, sender.address);
    if (!reply) {
        lastError = std::string("This invitation names no organizer to answer.");
        return;
    }
    // The task gets copies of the invitation and the account's address, since another message may
    // be opened while the reply is being queued.
    spawn(loop(),
          answerInviteTask(weak_from_this(), syncer, std::move(*reply), *open, answer, account->email));
}

Task<void> AppModel::answerInviteTask(std::weak_ptr<AppModel> weak, std::shared_ptr<AccountSyncer> syncer,
                                      OutgoingMessage reply, CalendarInvite answered,
                                      CalendarInvite::Answer answer, std::string accountID) {
    Task<std::optional<SendTicket>> queue = holdInOutbox(weak, std::move(syncer), std::move(reply));
    const std::optional<SendTicket> ticket = co_await std::move(queue);
    const auto model = weak.lock();
    if (!model || !ticket) {
        // Without a ticket no answer is recorded. holdInOutbox has already shown the error by
        // then.
        co_return;
    }
    // Answers are keyed by the invitation's UID, so accepting and later declining the same one
    // leaves just the second answer.
    model->inviteAnswers.mutate([&](auto& answers) { answers[answered.uid] = answer; });
    model->offerSendUndo(std::string(label(answer)) + ": " + answered.summary, *ticket, accountID);
}

// Queues the mail on a worker and turns a standard exception into an empty ticket, with its text
// in lastError if the model still exists. The model is not needed for the queueing itself, so the
// mail can be queued even after the model is gone.
Task<std::optional<SendTicket>> AppModel::holdInOutbox(std::weak_ptr<AppModel> weak,
                                                       std::shared_ptr<AccountSyncer> syncer,
                                                       OutgoingMessage mail) {
    auto queue = [syncer, mail] { return syncer->enqueueSend(mail, std::nullopt, outboxHoldSeconds); };
    std::optional<SendTicket> ticket;
    std::string failure;
    try {
        SendTicket queued = co_await onExecutor(std::move(queue));
        ticket = queued;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!ticket) {
        if (const auto model = weak.lock()) {
            model->lastError = failure;
            model->status = std::string("Error");
        }
    }
    co_return ticket;
}

// Replaces any undo offer still showing. The flush is set half a second past the hold given to
// enqueueSend, so it does not fall on the moment the hold ends: a hold of 10 seconds would be
// flushed at 10.5.
void AppModel::offerSendUndo(const std::string& label, const SendTicket& ticket,
                             const std::string& accountID) {
    UndoOffer offer;
    offer.id = newOfferID();
    offer.label = label;
    offer.target.kind = UndoOffer::Target::Kind::send;
    offer.target.send = ticket;
    offer.target.accountID = accountID;
    undoOffer = std::move(offer);
    startDelayedAccountTask(accountID, outboxHoldSeconds + 0.5, AccountWork::flushOutbox);
}

void AppModel::openInvitationFile() {
    const std::optional<CalendarInvite>& open = invite.get();
    if (!open) {
        return;
    }
    // The invitation's data is wrapped as an attachment so that it takes the same path as other
    // attachments. The fixed name and type mark it as a calendar file.
    MailAttachment file;
    file.id = 0;
    file.filename = "invitation.ics";
    file.mimeType = "text/calendar";
    file.data = open->data;
    openAttachment(file);
}

} // namespace tolvex
