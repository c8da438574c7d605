#include "sync/account_syncer.h"

#include "store/text/mail_classifier.h"
#include "store/mail_store.h"

namespace tolvex {

StoredMessage AccountSyncer::makeStoredMessage(const RemoteHeader& header, const std::string& folder) {
    StoredMessage message(std::nullopt, accountID_, folder, static_cast<std::int64_t>(header.uid),
                          header.messageID, header.subject, header.fromName, header.fromAddress, header.date,
                          "", header.seen, header.flagged, header.answered, header.size, header.inReplyTo,
                          header.listUnsubscribe);
    message.listUnsubscribePost = header.listUnsubscribePost;
    message.references = header.references;
    message.hasAttachment = header.hasAttachment;

    // A sender the user filed under a category keeps it; an unreadable choice counts as none.
    std::optional<MailCategory> chosen;
    try {
        chosen = store_->fetchSenderCategory(header.fromAddress);
    } catch (...) {
        chosen = std::nullopt;
    }
    if (chosen) {
        message.category = *chosen;
    } else {
        MailClassifier::Signals signals;
        signals.fromAddress = header.fromAddress;
        signals.subject = header.subject;
        signals.listUnsubscribe = header.listUnsubscribe.has_value();
        signals.listID = header.listID;
        signals.precedence = header.precedence;
        signals.autoSubmitted = header.autoSubmitted;
        message.category = MailClassifier::classify(signals);
    }
    return message;
}

} // namespace tolvex
