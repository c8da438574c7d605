// Sending now and later, undo send, editing a scheduled message and the outbox flush that reports on
// what was sent.
#include "app/app_model.h"
#include "content/local_date_text.h"
#include "platform/async/on_executor.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace tolvex {

namespace {

// The shortest wait in the outbox: the undo window of a send.
constexpr double sendDelay = AppModel::outboxHoldSeconds;
// Gap between a flush that sent something and the sync of the folders with the sent role, used by
// syncAfterSend.
constexpr auto sentRefreshDelay = std::chrono::seconds(2);

// Turns an exception into model state. The coroutines here call it from their catch blocks, so a
// failure ends up in lastError and status instead of leaving the task.
void reportError(AppModel& model, const std::exception& error) {
    model.lastError = std::string(error.what());
    model.status = "Error";
}

// The quotes are added after the fallback is chosen, so an empty subject gives "(no subject)"
// inside quotes and not an empty pair.
std::string quotedSubject(const std::string& subject) {
    return "\"" + (subject.empty() ? std::string("(no subject)") : subject) + "\"";
}

std::string sendLabel(const OutgoingMessage& message) {
    return "Sending " + quotedSubject(message.subject);
}

// Rounded to whole units, halves away from zero.
std::int64_t rounded(double value) {
    return static_cast<std::int64_t>(std::llround(value));
}

// Queues the message on the syncer; the ticket, or nothing after reporting the failure.
Task<std::optional<SendTicket>> enqueue(std::shared_ptr<AppModel> model,
                                        std::shared_ptr<AccountSyncer> syncer, OutgoingMessage message,
                                        std::optional<std::int64_t> draftID, double delay) {
    try {
        // The closure holds its own copies of the syncer and the message, so the work on the
        // executor uses nothing that lives in this coroutine's frame.
        auto queue = [syncer, message, draftID, delay] {
            return syncer->enqueueSend(message, draftID, delay);
        };
        const SendTicket ticket = co_await onExecutor(std::move(queue));
        co_return ticket;
    } catch (const std::exception& error) {
        reportError(*model, error);
        co_return std::nullopt;
    }
}

// Keeps the message of an account without a connection in its draft, and says why it is not queued.
Task<void> keepAsDraft(std::shared_ptr<AppModel> model, std::int64_t draftID, OutgoingMessage message,
                       std::string text) {
    const bool saved = co_await AppModel::saveDraftRecord(model, draftID, std::move(message));
    (void)saved;
    model->lastError = std::move(text);
}

// Taking a queued message back: the new draft, or nothing when it is being sent or gone; `failed` when
// the failure has been reported.
struct TakenBack {
    // Set only when the cancel threw. draftID is empty then as well, so callers must test this
    // first to tell a reported error from a message that can no longer be taken back.
    bool failed = false;
    std::optional<std::int64_t> draftID;
};

// Runs cancelSend on the executor and reports an exception itself, so a caller that sees `failed`
// only has to return. An empty draftID without `failed` is a normal answer, not an error.
Task<TakenBack> takeBack(std::shared_ptr<AppModel> model, std::shared_ptr<AccountSyncer> syncer,
                         std::int64_t outgoingID) {
    TakenBack taken;
    try {
        auto cancel = [syncer, outgoingID] { return syncer->cancelSend(outgoingID); };
        const std::optional<std::int64_t> cancelled = co_await onExecutor(std::move(cancel));
        taken.draftID = cancelled;
    } catch (const std::exception& error) {
        reportError(*model, error);
        taken.failed = true;
    }
    co_return taken;
}

// Shares takeBack with AppModel::cancelSend, but reloads the lists even when no draft came back.
// Only a reported failure leaves them as they were.
Task<void> editScheduledTask(std::shared_ptr<AppModel> model, std::shared_ptr<AccountSyncer> syncer,
                             std::int64_t outgoingID) {
    const TakenBack taken = co_await takeBack(model, syncer, outgoingID);
    if (taken.failed) {
        co_return;
    }
    if (!taken.draftID) {
        model->status = "That message is already being sent";
    }
    // Comes before draftToOpen is set, so the lists have been read again by the time the new draft
    // is to be opened.
    model->reloadDraftsAndScheduled();
    if (taken.draftID) {
        model->draftToOpen = taken.draftID;
    }
}

} // namespace

// Seconds are shown up to 89 and minutes from 90 on. As 90 / 60 = 1.5 rounds to 2, the text goes
// from "89 s" straight to "2 min", and 150 gives "3 min". Zero and negative waits read "1 s",
// which matches the smallest wait flushOutbox counts with.
std::string AppModel::retryWaitText(std::int64_t seconds) {
    if (seconds <= 0) {
        return "1 s";
    }
    if (seconds <= 89) {
        return std::to_string(seconds) + " s";
    }
    return std::to_string(rounded(static_cast<double>(seconds) / 60.0)) + " min";
}

void AppModel::clearLastError() {
    lastError = std::nullopt;
}

// Finds the draft's account, then its syncer, then queues the message with the outbox hold. True
// means queued, not sent: the user can still undo. False leaves lastError set when the account is
// offline or queuing failed, while an unknown draft returns false without setting anything here.
Task<bool> AppModel::sendDraft(std::shared_ptr<AppModel> model, std::int64_t draftID,
                               OutgoingMessage message) {
    const std::optional<std::string> accountID = model->draftAccountID(draftID);
    if (!accountID) {
        co_return false;
    }
    const std::shared_ptr<AccountSyncer> syncer = model->accountSyncer(*accountID);
    if (!syncer) {
        // The message can be moved here because this branch returns. The path below passes a copy
        // to enqueue, since sendLabel still needs the subject afterwards.
        co_await keepAsDraft(model, draftID, std::move(message),
                             *accountID +
                                 " is not connected, so this cannot be sent yet. It is saved as a draft.");
        co_return false;
    }
    const std::optional<SendTicket> ticket = co_await enqueue(model, syncer, message, draftID, sendDelay);
    if (!ticket) {
        co_return false;
    }
    // The draft's id went into the queue with the message, so drafts and scheduled messages are
    // read again before the undo offer is made.
    model->reloadDraftsAndScheduled();
    model->offerSendUndo(sendLabel(message), *ticket, *accountID);
    co_return true;
}

// Takes the same path as sendDraft with a longer wait, but ends in a status line and makes no undo
// offer. A scheduled message is taken back through editScheduled instead.
Task<bool> AppModel::scheduleSend(std::shared_ptr<AppModel> model, std::int64_t draftID,
                                  OutgoingMessage message, Timestamp date) {
    const std::optional<std::string> accountID = model->draftAccountID(draftID);
    if (!accountID) {
        co_return false;
    }
    const std::shared_ptr<AccountSyncer> syncer = model->accountSyncer(*accountID);
    if (!syncer) {
        co_await keepAsDraft(
            model, draftID, std::move(message),
            *accountID + " is not connected, so this cannot be scheduled yet. It is saved as a draft.");
        co_return false;
    }
    // Seconds from now as a fraction, negative when the date has passed. The max below lifts short
    // and negative spans to the outbox hold: were the hold 10 s, a date 4 s ahead would wait 10
    // and one an hour ahead 3600.
    const double untilThen = std::chrono::duration<double>(date - model->now()).count();
    const std::optional<SendTicket> ticket =
        co_await enqueue(model, syncer, message, draftID, std::max(sendDelay, untilThen));
    if (!ticket) {
        co_return false;
    }
    model->reloadDraftsAndScheduled();
    model->status = "Will send " +
                    LocalDateText::abbreviated(std::chrono::time_point_cast<std::chrono::seconds>(date)) +
                    " while Tolvex Mail is open";
    co_return true;
}

// Queues a message that has no draft behind it, hence the empty draft id. Without a syncer the
// false result is the only sign, as neither lastError nor status is set and nothing is saved.
Task<bool> AppModel::sendOutgoing(std::shared_ptr<AppModel> model, OutgoingMessage message,
                                  std::string accountID) {
    const std::shared_ptr<AccountSyncer> syncer = model->accountSyncer(accountID);
    if (!syncer) {
        co_return false;
    }
    const std::optional<SendTicket> ticket =
        co_await enqueue(model, syncer, message, std::nullopt, sendDelay);
    if (!ticket) {
        co_return false;
    }
    model->offerSendUndo(sendLabel(message), *ticket, accountID);
    co_return true;
}

// Unlike editScheduledTask, this returns before the reload when the message could not be taken
// back, so only the status changes then.
Task<void> AppModel::cancelSend(std::shared_ptr<AccountSyncer> syncer, std::int64_t outgoingID,
                                std::shared_ptr<AppModel> model) {
    const TakenBack taken = co_await takeBack(model, syncer, outgoingID);
    if (taken.failed) {
        co_return;
    }
    if (!taken.draftID) {
        model->status = "Already sending, can't undo";
        co_return;
    }
    model->reloadDraftsAndScheduled();
    model->draftToOpen = taken.draftID;
    model->status = "Sending cancelled";
}

// Returns at once; the work runs as a spawned task that shares ownership of the model until it
// ends. Does nothing when the account has no syncer.
void AppModel::editScheduled(const ScheduledSummary& summary) {
    if (const std::shared_ptr<AccountSyncer> syncer = accountSyncer(summary.accountID)) {
        spawn(loop(), editScheduledTask(shared_from_this(), syncer, summary.id));
    }
}

// Withdraws the undo offer once its message has left the queue. A flush may have sent one message
// while the offer is for a later one: if the offer holds id 7 and 7 is still among the outgoing
// records, it stays. It also stays when the queue cannot be read, since nothing then shows that
// the message is gone.
void AppModel::dropSentUndoOffer(const std::string& accountID) {
    const std::optional<UndoOffer>& offer = undoOffer.get();
    const std::shared_ptr<MailStore> handle = store.get();
    if (!offer || offer->target.kind != UndoOffer::Target::Kind::send ||
        offer->target.accountID != accountID || !handle) {
        return;
    }
    try {
        for (const OutgoingRecord& queued : handle->fetchOutgoing(accountID)) {
            if (queued.id == offer->target.send.outgoingID) {
                return;
            }
        }
    } catch (const std::exception&) {
        return;
    }
    undoOffer = std::nullopt;
}

// Waits, flushes on the executor, then reports in a fixed order: messages sent, problems, the next
// retry, and the lists. The model is held weakly so that neither the delay nor the sending keeps
// it alive; if it is gone at a check, the task ends quietly.
Task<void> AppModel::flushOutbox(std::weak_ptr<AppModel> weak, std::string accountID, double delay) {
    if (delay > 0) {
        const auto wait = std::chrono::duration<double>(delay);
        co_await sleepFor(wait);
    }
    std::shared_ptr<AccountSyncer> syncer;
    Timestamp now;
    {
        // This strong reference ends with the block. Only the syncer and the time are carried into
        // the flush, which is why the model is locked again afterwards.
        const std::shared_ptr<AppModel> model = weak.lock();
        if (!model) {
            co_return;
        }
        syncer = model->accountSyncer(accountID);
        // Read after the wait, so the flush works with the current time and not the time the task
        // was started.
        now = model->now();
    }
    if (!syncer) {
        co_return;
    }
    SendResult result;
    try {
        auto flush = [syncer, now](std::stop_token stop) {
            return syncer->flushOutbox(now, std::move(stop));
        };
        SendResult flushed = co_await onExecutor(std::move(flush));
        result = std::move(flushed);
    } catch (const std::exception& error) {
        if (const std::shared_ptr<AppModel> model = weak.lock()) {
            reportError(*model, error);
        }
        co_return;
    }
    const std::shared_ptr<AppModel> model = weak.lock();
    if (!model) {
        co_return;
    }

    if (result.sent > 0) {
        model->status =
            result.sent == 1 ? std::string("Message sent") : std::to_string(result.sent) + " messages sent";
        model->dropSentUndoOffer(accountID);
        // Spawned and not awaited, so the pause in syncAfterSend does not hold up the rest of this
        // report.
        spawn(model->loop(), syncAfterSend(syncer, weak));
    }

    std::vector<std::string> problems;
    for (const SendResult::ReturnedDraft& returned : result.returnedToDrafts) {
        problems.push_back("\"" + returned.subject + "\" is back in Drafts. " + returned.note);
    }
    problems.insert(problems.end(), result.sentCopyFailures.begin(), result.sentCopyFailures.end());
    if (!problems.empty()) {
        std::string text;
        for (const std::string& line : problems) {
            // The separator goes before every entry but the first, so two problems are joined by
            // one blank line and a single one stands alone.
            text += (text.empty() ? "" : "\n\n") + line;
        }
        model->lastError = text;
    }

    if (!result.retries.empty()) {
        // Only the first retry is named and sets the next delay. Its status is written after the
        // one for sent messages, so a flush that sent two and must retry one ends with "Not sent
        // yet".
        const SendResult::Retry& retry = result.retries.front();
        const std::int64_t seconds =
            rounded(std::chrono::duration<double>(retry.nextAttempt - model->now()).count());
        model->status = "Not sent yet: " + quotedSubject(retry.subject) + ". " + retry.reason +
                        " Trying again in " + retryWaitText(seconds) + ".";
        // The extra second passed below makes up for rounding down. With 30.4 s left, seconds is
        // 30 and a flush then would come 0.4 s early; 31 is past the attempt. A time already
        // reached counts as 1 and so waits 2 s.
        const std::int64_t wait = seconds <= 0 ? 1 : seconds;
        model->startDelayedAccountTask(accountID, static_cast<double>(wait + 1), AccountWork::flushOutbox);
    }
    // Runs whatever the flush brought, since sent, returned and postponed messages can all change
    // what the lists show.
    model->reloadDraftsAndScheduled();
}

// Owns the syncer but holds the model weakly, so the sync can finish after the model is gone. The
// message list is reloaded only when some folder report counts added messages, which spares a
// reload that would show nothing new.
Task<void> AppModel::syncAfterSend(std::shared_ptr<AccountSyncer> syncer, std::weak_ptr<AppModel> weak) {
    co_await sleepFor(sentRefreshDelay);
    try {
        auto syncSent = [syncer] { return syncer->syncFoldersWithRoles({FolderRole::sent}); };
        const std::vector<AccountSyncer::FolderReport> reports = co_await onExecutor(std::move(syncSent));
        const bool added =
            std::any_of(reports.begin(), reports.end(),
                        [](const AccountSyncer::FolderReport& report) { return report.added > 0; });
        if (const std::shared_ptr<AppModel> model = weak.lock(); model && added) {
            model->reloadMessageList(true);
        }
    } catch (const std::exception&) {
        // The next background sync of the Sent folder catches up.
    }
}

} // namespace tolvex
