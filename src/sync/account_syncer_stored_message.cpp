/*
 * Turns a header fetched from the server into the row that the store keeps, including its
 * category. Both makeStoredMessage overloads copy the header fields with unfiled and then settle
 * the category with filed; they differ in where the user's choice for the sender comes from, the
 * store or a map prepared by the caller.
 */
#include "sync/account_syncer.h"

#include "store/mail_store.h"
#include "store/text/lower_casing.h"
#include "store/text/mail_classifier.h"

namespace tolvex {

namespace {

// The user's choice wins outright; the classifier runs only without one and sees header data
// alone, no message text.
StoredMessage filed(StoredMessage message, const RemoteHeader& header,
                    const std::optional<MailCategory>& chosen) {
    if (chosen) {
        message.category = *chosen;
    } else {
        MailClassifier::Signals signals;
        signals.fromAddress = header.fromAddress;
        signals.subject = header.subject;
        // Only the presence of this header counts for the classifier, not its content.
        signals.listUnsubscribe = header.listUnsubscribe.has_value();
        signals.listID = header.listID;
        signals.precedence = header.precedence;
        signals.autoSubmitted = header.autoSubmitted;
        message.category = MailClassifier::classify(signals);
    }
    return message;
}

// The row has no id yet, hence the leading nullopt. Its category is not settled until filed has
// run.
StoredMessage unfiled(const std::string& accountID, const RemoteHeader& header, const std::string& folder) {
    StoredMessage message(std::nullopt, accountID, folder, static_cast<std::int64_t>(header.uid),
                          header.messageID, header.subject, header.fromName, header.fromAddress, header.date,
                          "", header.seen, header.flagged, header.answered, header.size, header.inReplyTo,
                          header.listUnsubscribe);
    message.listUnsubscribePost = header.listUnsubscribePost;
    message.references = header.references;
    message.hasAttachment = header.hasAttachment;
    return message;
}

} // namespace

// Makes one store lookup per header; the overload below avoids that for callers handling many.
StoredMessage AccountSyncer::makeStoredMessage(const RemoteHeader& header, const std::string& folder) {
    // A sender the user filed under a category keeps it; an unreadable choice counts as none.
    std::optional<MailCategory> chosen;
    try {
        chosen = store_->fetchSenderCategory(header.fromAddress);
    } catch (...) {
        chosen = std::nullopt;
    }
    return filed(unfiled(accountID_, header, folder), header, chosen);
}

StoredMessage AccountSyncer::makeStoredMessage(const RemoteHeader& header, const std::string& folder,
                                               const std::map<std::string, MailCategory>& chosen) {
    // Keys of the map must already be lowercased with LowerCasing::lower, as a key with capitals
    // would not be found.
    const auto found = chosen.find(LowerCasing::lower(header.fromAddress));
    return filed(unfiled(accountID_, header, folder), header,
                 found == chosen.end() ? std::nullopt : std::optional<MailCategory>(found->second));
}

} // namespace tolvex
