/*
 * Picks from one sync's report the messages to announce and those to search for a sign-in code.
 * Both choices start from the same step, which matches the report's UIDs against the loaded
 * messages, then apply their own filters, sort, and return copies. In between they work with
 * pointers into the caller's list, which must stay unchanged during the call.
 */
#include "content/new_mail_notices.h"

#include "store/text/sign_in_mail.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_set>

namespace tolvex {

namespace {

// Uses the root locale so that the result does not depend on the user's language; under Turkish
// rules "I" would become a dotless i and equal addresses would no longer match.
std::string lowercased(const std::string& text) {
    std::string result;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(result);
    return result;
}

// The messages of the list that this report added, in list order; none for a first sync.
std::vector<const StoredMessage*> newMessages(const NewMailNotices::Report& report,
                                              const std::vector<StoredMessage>& messages) {
    std::vector<const StoredMessage*> result;
    if (report.isInitial || report.addedUIDs.empty()) {
        return result;
    }
    const std::unordered_set<std::int64_t> added(report.addedUIDs.begin(), report.addedUIDs.end());
    for (const StoredMessage& message : messages) {
        // UIDs are unique only within a mailbox, so a message of another folder with the same
        // number has to be ruled out.
        if (added.contains(message.uid) && message.mailbox == report.folder) {
            result.push_back(&message);
        }
    }
    return result;
}

// Newest first; a missing date counts as the distant past.
bool newer(const StoredMessage* a, const StoredMessage* b) {
    // Two undated messages compare as equal, which keeps this a valid ordering for the sort.
    if (!a->date || !b->date) {
        return a->date.has_value() && !b->date.has_value();
    }
    return *a->date > *b->date;
}

std::vector<StoredMessage> copies(const std::vector<const StoredMessage*>& messages) {
    std::vector<StoredMessage> result;
    result.reserve(messages.size());
    for (const StoredMessage* message : messages) {
        result.push_back(*message);
    }
    return result;
}

} // namespace

std::vector<StoredMessage> NewMailNotices::toAnnounce(const Report& report,
                                                      const std::vector<StoredMessage>& messages,
                                                      const std::vector<std::string>& ownAddresses,
                                                      std::chrono::system_clock::time_point now) {
    std::unordered_set<std::string> own;
    for (const std::string& address : ownAddresses) {
        own.insert(lowercased(address));
    }
    std::vector<const StoredMessage*> kept;
    for (const StoredMessage* message : newMessages(report, messages)) {
        if (message->seen || message->category != MailCategory::primary) {
            continue;
        }
        if (own.contains(lowercased(message->fromAddress))) {
            continue;
        }
        // A message without a date passes, as does one dated in the future, whose age is negative.
        // Exactly three days is still accepted.
        if (message->date && now - *message->date > announceMaxAge) {
            continue;
        }
        kept.push_back(message);
    }
    std::stable_sort(kept.begin(), kept.end(), newer);
    return copies(kept);
}

std::vector<StoredMessage> NewMailNotices::signInCandidates(const Report& report,
                                                            const std::vector<StoredMessage>& messages,
                                                            std::chrono::system_clock::time_point now) {
    struct Candidate {
        const StoredMessage* message;
        bool looksLikeSignIn;
    };
    std::vector<Candidate> kept;
    for (const StoredMessage* message : newMessages(report, messages)) {
        if (message->seen || !message->date) {
            continue;
        }
        // Subtracts the earlier time from the later one, so a sender's clock running ahead is
        // measured too: ten minutes in the future is 600 seconds and within the 900 allowed.
        const auto distance = now > *message->date ? now - *message->date : *message->date - now;
        if (distance > codeWindow) {
            continue;
        }
        // The verdict is stored with the message, so it is worked out once and not again at each
        // comparison. It affects the rank but excludes nothing.
        kept.push_back({message, SignInMail::isSignInMail(message->subject, message->snippet, "")});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
        if (a.looksLikeSignIn != b.looksLikeSignIn) {
            return a.looksLikeSignIn;
        }
        return newer(a.message, b.message);
    });
    std::vector<const StoredMessage*> result;
    // The cap applies after sorting, so a likely sign-in mail is not pushed out by newer ordinary
    // ones.
    for (std::size_t i = 0; i < kept.size() && i < maxCodeCandidates; ++i) {
        result.push_back(kept[i].message);
    }
    return copies(result);
}

} // namespace tolvex
