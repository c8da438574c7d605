/*
 * Builds the reader's header strings, putting a fixed or second-choice text where a value is
 * empty. The recipient line takes its date part from ReaderDateText.
 */
#include "gui/logic/reader_header_text.h"

#include "gui/logic/reader_date_text.h"

namespace tolvex {

std::string ReaderHeaderText::sender(const StoredMessage& message) {
    return message.fromName.empty() ? message.fromAddress : message.fromName;
}

std::string ReaderHeaderText::subject(const std::string& subject) {
    return subject.empty() ? "(no subject)" : subject;
}

std::string ReaderHeaderText::recipientLine(const std::optional<Timestamp>& date, std::size_t accountCount,
                                            const std::string& accountLabel, Timestamp now) {
    // The account is named only when there are two or more to tell apart.
    const std::string recipient = accountCount < 2 ? "to me" : "to " + accountLabel;
    if (!date) {
        return recipient;
    }
    const std::string when = ReaderDateText::dateLabel(*date, now);
    // An abbreviated date that could not be formatted comes back empty; the separator is then left
    // out too.
    return when.empty() ? recipient : when + " · " + recipient;
}

std::string ReaderHeaderText::selectedTitle(std::size_t count) {
    return std::to_string(count) + " messages selected";
}

} // namespace tolvex
