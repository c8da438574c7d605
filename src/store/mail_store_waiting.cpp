/*
 * Lists the conversations in the given folders in which the user wrote last and has had no answer
 * for at least the given interval. The limits in time are worked out first; then readConversations
 * runs with a filter that looks at the newest message of each candidate's whole thread, its
 * sender, its date and any dismissal. The newest-message and dismissal helpers live for one read,
 * so their statements serve all candidates.
 */
#include "store/mail_store.h"
#include "store/newest_thread_message.h"
#include "store/reply_dismissals.h"
#include "store/sql/database_queue.h"
#include "store/text/case_folding.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

namespace tolvex {

namespace {

constexpr std::chrono::seconds kWaitingHorizon{2'592'000};
// Far beyond any stored date either way, and small enough to count in microseconds.
constexpr double kLongestInterval = 1e11;

} // namespace

std::vector<Conversation> MailStore::fetchWaitingConversations(const std::vector<MailboxPair>& folders,
                                                               const std::vector<std::string>& ownAddresses,
                                                               Timestamp now, double interval) {
    // NaN would pass through clamp unchanged and has no meaningful rounding. It is rejected even
    // when no folders are given.
    if (std::isnan(interval))
        throw std::invalid_argument("The waiting interval is not a number");
    std::unordered_set<std::string> own;
    for (const std::string& address : ownAddresses)
        own.insert(CaseFolding::fold(address));

    // Clamping also tames infinities: 1e11 seconds are 1e17 microseconds, well within 64 bits.
    const double seconds = std::clamp(interval, -kLongestInterval, kLongestInterval);
    const Timestamp cutoff = now - std::chrono::microseconds(std::llround(seconds * 1e6));
    const Timestamp floor = now - kWaitingHorizon;

    if (folders.empty())
        return {};
    return dbQueue->read([&](SQLConnection& db) {
        NewestThreadMessage newestThreadMessage(db);
        ReplyDismissals dismissals(db);
        const LatestFilter waits = [&](std::int64_t, const std::string& accountID,
                                       const std::optional<std::string>& threadID,
                                       const std::optional<Timestamp>& date) {
            // These tests need no query, so they come before the thread is read.
            if (!date || *date < floor || !threadID)
                return false;
            const std::optional<NewestThreadMessage::Found> newest =
                newestThreadMessage.of(accountID, *threadID);
            if (!newest)
                return false;
            // Both sides are folded, so letter case does not matter. With no own addresses nothing
            // passes.
            if (!own.contains(CaseFolding::fold(newest->fromAddress)))
                return false;
            // Both ends are included: with an interval of three days, the message must be 3 to 30
            // days old. An interval beyond 30 days matches nothing.
            if (!newest->date || *newest->date < floor || *newest->date > cutoff)
                return false;
            return !dismissals.isDismissed(accountID, *threadID, newest->id);
        };
        return readConversations(db, folders, std::nullopt, 500, waits);
    });
}

} // namespace tolvex
