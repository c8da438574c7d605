/*
 * Queues outgoing mail in the store and later sends what is due over SMTP. A message is stored as
 * a payload with an earliest sending time; flushOutbox claims the due rows, sends them one by one
 * and deletes each row that went out. A failed row either waits for another attempt or becomes a
 * draft with a note, depending on whether a repeat could deliver the message twice. Rows left in
 * the sending state by an interrupted run are turned into drafts by recoverInterruptedSends.
 * Remembering contacts and filing a Sent copy follow a successful send and cannot undo it.
 */
#include "sync/account_syncer.h"

#include "store/mail_store.h"
#include "store/records/contact_address.h"
#include "sync/session/send_failure.h"
#include "sync/sync_trace.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>

namespace tolvex {
namespace {

// Seconds; the lower bound for a send scheduled at a point in time. The overload that takes a
// delay does not apply it.
constexpr double shortestDelay = 10;
// The fifth transient failure gives up: four retries.
constexpr std::int64_t attemptsBeforeGivingUp = 5;
// Seconds before the second attempt. The wait doubles with each further failure: 30, 60, 120, then
// 240.
constexpr std::int64_t firstRetryWait = 30;

const std::string unreadableNote = "This message could not be read back from the outbox.";
const std::string interruptedNote =
    "Tolvex Mail quit while sending this message. It may have been sent: check "
    "your Sent folder before sending it again.";

Timestamp afterSeconds(Timestamp time, double seconds) {
    return time + std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(seconds));
}

// An unreadable payload gives an empty subject instead of an error, so recovery can still report
// the draft.
std::string subjectOf(const Bytes& payload) {
    try {
        return OutgoingMessage::fromJsonPayload(payload).subject;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

AccountSyncer::SendError::SendError(Kind kind)
    : std::runtime_error(kind == Kind::noRecipients ? "Add at least one recipient."
                                                    : "This account has no outgoing (SMTP) server set up."),
      kind_(kind) {}

SendTicket AccountSyncer::enqueueSend(const OutgoingMessage& message,
                                      std::optional<std::int64_t> replacingDraft, double delay) {
    // Both checks come before the draft or the outbox is touched, so a refused message leaves
    // everything as it was.
    if (!smtp_)
        throw SendError(SendError::Kind::noSMTP);
    if (message.allRecipients().empty())
        throw SendError(SendError::Kind::noRecipients);
    // Held from the removal of the server's draft copy until the row is queued, so other code
    // taking this mutex cannot act on the draft between the two steps. If the removal throws,
    // nothing is queued.
    const std::lock_guard guard(draftLinkMutex_);
    if (replacingDraft)
        removeServerDraftCopy(*replacingDraft);
    const Bytes payload = message.jsonPayload();
    const Timestamp notBefore = afterSeconds(currentTimestamp(), delay);
    const OutgoingRecord record = store_->enqueueOutgoing(accountID_, payload, notBefore, replacingDraft);
    return SendTicket{record.id.value_or(0)};
}

SendTicket AccountSyncer::enqueueSend(const OutgoingMessage& message,
                                      std::optional<std::int64_t> replacingDraft, Timestamp at) {
    // A time that is past or very near is raised to the shortest delay: 3 seconds ahead becomes
    // 10, while an hour ahead stays 3600.
    const double untilThen = std::chrono::duration<double>(at - currentTimestamp()).count();
    return enqueueSend(message, replacingDraft, std::max(shortestDelay, untilThen));
}

std::optional<std::int64_t> AccountSyncer::cancelSend(std::int64_t outgoingID) {
    // Taking the row back and making the draft happen in one transaction, so a crash in between cannot
    // lose the message.
    const std::optional<DraftRecord> draft = store_->cancelOutgoingToDrafts(outgoingID, std::nullopt);
    // No draft came back, so there was nothing to cancel; callers must not take an empty result
    // for success.
    if (!draft)
        return std::nullopt;
    return draft->id;
}

SendResult AccountSyncer::flushOutbox(Timestamp now, std::stop_token stop) {
    SendResult result;
    if (!smtp_)
        return result;

    const std::vector<OutgoingRecord> claimed = store_->claimDueOutgoing(accountID_, now);
    for (const OutgoingRecord& row : claimed) {
        if (stop.stop_requested())
            break;
        const std::int64_t id = row.id.value_or(0);
        OutgoingMessage message;
        try {
            message = OutgoingMessage::fromJsonPayload(row.payload);
        } catch (const std::exception&) {
            store_->moveOutgoingToDrafts(id, unreadableNote);
            continue;
        }

        // Reports a returned draft only if the store really made one. The subject comes from the
        // decoded message, which is why this helper is defined after the payload has been read.
        const auto returnToDrafts = [&](const std::string& note) {
            if (const std::optional<DraftRecord> draft = store_->moveOutgoingToDrafts(id, note))
                result.returnedToDrafts.push_back({draft->id.value_or(0), message.subject, note});
        };

        try {
            // The row is deleted only after the send returns, so a quit in between leaves it for
            // recovery. The deletion sits in the same try block: if it throws, the message is
            // treated as possibly sent and is not retried.
            smtp_->send(message, stop);
            store_->deleteOutgoing(id);
        } catch (const SendFailure& failure) {
            const std::string reason = failure.reason();
            SyncTrace::write(
                [&] { return "send failed (attempt " + std::to_string(row.attempts + 1) + "): " + reason; });
            switch (failure.kind()) {
            case SendFailure::Kind::retryable:
                // The stored count does not include the attempt that just failed. Counts 0 to 3
                // lead to another try; with 4, this was the fifth attempt and the message goes
                // back to drafts.
                if (row.attempts + 1 >= attemptsBeforeGivingUp) {
                    returnToDrafts("Could not send after " + std::to_string(attemptsBeforeGivingUp) +
                                   " attempts: " + reason);
                } else {
                    // The count is clamped because it is used as a shift: 0 gives 30 seconds, 2
                    // gives 30 << 2 = 120, and the longest wait is 240.
                    const Timestamp next =
                        now +
                        std::chrono::seconds(firstRetryWait << std::clamp<std::int64_t>(row.attempts, 0, 3));
                    store_->retryOutgoing(id, reason, next);
                    result.retries.push_back({message.subject, reason, next});
                    ++result.retrying;
                }
                break;
            case SendFailure::Kind::permanent:
                returnToDrafts("The server refused this message: " + reason);
                break;
            // The server may already have accepted the message, so the user decides whether to
            // send it again.
            case SendFailure::Kind::unsafeToRetry:
                returnToDrafts("The connection failed while sending, so this message may have been sent. "
                               "Check your Sent folder before sending it again. (" +
                               reason + ")");
                break;
            }
            continue;
        } catch (const std::exception& error) {
            returnToDrafts(std::string("Sending failed and may have partly succeeded: ") + error.what());
            continue;
        } catch (...) {
            returnToDrafts("Sending failed and may have partly succeeded: unknown error");
            continue;
        }

        // Reached only after a successful send, since each handler above moves on to the next row.
        ++result.sent;
        try {
            std::vector<ContactAddress> contacts;
            for (const MailAddress& address : message.allRecipients())
                contacts.push_back({address.name, address.address});
            store_->recordContacts(contacts);
        } catch (const std::exception&) {
            // The address book is a convenience; the message went out.
        }
        if (std::optional<std::string> failure = fileSentCopy(message))
            result.sentCopyFailures.push_back(std::move(*failure));
    }
    return result;
}

// Does not resend, because an interrupted message may already have reached the server. Call it
// while no flushOutbox is running, or rows still being sent would be moved to drafts as well.
std::vector<SendResult::ReturnedDraft> AccountSyncer::recoverInterruptedSends() {
    std::vector<SendResult::ReturnedDraft> returned;
    for (const OutgoingRecord& row : store_->fetchSendingOutgoing(accountID_)) {
        const std::optional<DraftRecord> draft =
            store_->moveOutgoingToDrafts(row.id.value_or(0), interruptedNote);
        if (!draft)
            continue;
        returned.push_back({draft->id.value_or(0), subjectOf(row.payload), interruptedNote});
    }
    return returned;
}

// An empty result means the copy was saved or copies are switched off; a string is a message
// describing the problem. Failures are returned, not thrown, because the mail is already out and
// the remaining rows must still be handled.
std::optional<std::string> AccountSyncer::fileSentCopy(const OutgoingMessage& message) {
    if (!saveSentCopy_)
        return std::nullopt;
    std::vector<StoredFolder> folders;
    try {
        folders = store_->fetchFolders(accountID_);
    } catch (const std::exception&) {
        // An unreadable folder list counts as an empty one and ends in the "No Sent folder"
        // message below.
        folders.clear();
    }
    const auto sent = std::find_if(folders.begin(), folders.end(),
                                   [](const StoredFolder& folder) { return folder.role == "sent"; });
    if (sent == folders.end())
        return "No Sent folder found, so no copy of \"" + message.subject + "\" was saved.";
    const std::string name = sent->name;
    try {
        exclusive(false, [&] { session_->appendSent(message, name); });
        return std::nullopt;
    } catch (const std::exception& error) {
        return "Sent, but saving a copy to " + name + " failed: " + error.what();
    } catch (...) {
        return "Sent, but saving a copy to " + name + " failed: unknown error";
    }
}

} // namespace tolvex
