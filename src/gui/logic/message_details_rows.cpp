/*
 * Turns a message into the label and value rows of a details panel. The overload that takes raw
 * bytes parses the headers and the origin out of them and hands both to the second overload, which
 * builds the rows; without bytes it passes no details and an empty origin. The rows come in a
 * fixed order. Sender and subject get a row in any case, while the other rows are left out when
 * their value is absent.
 */
#include "gui/logic/message_details_rows.h"

#include "content/compose_factory.h"
#include "gui/logic/reader_date_text.h"
#include "gui/logic/reader_header_text.h"

namespace tolvex {

// A missing name and an empty one are treated alike, so no entry starts with a stray space before
// its bracket. An empty list gives an empty string.
std::string MessageDetailsRows::addressList(const std::vector<MailAddress>& addresses) {
    std::string joined;
    for (const MailAddress& address : addresses) {
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += address.name && !address.name->empty() ? *address.name + " <" + address.address + ">"
                                                         : address.address;
    }
    return joined;
}

std::vector<MessageDetailsRows::Row> MessageDetailsRows::make(const StoredMessage& message,
                                                              const std::optional<Bytes>& raw,
                                                              const std::string& receivingServer) {
    if (!raw) {
        // The type of the third argument picks the overload here, since std::nullopt would fit the
        // second parameter of both.
        return make(message, std::nullopt, SenderVerification::Origin{});
    }
    return make(message, ComposeFactory::messageDetails(*raw),
                SenderVerification::origin(*raw, receivingServer));
}

std::vector<MessageDetailsRows::Row> MessageDetailsRows::make(const StoredMessage& message,
                                                              const std::optional<MessageDetails>& details,
                                                              const SenderVerification::Origin& origin) {
    std::vector<Row> rows;
    // Parsed details with an empty sender list fall back to the stored sender too, just like
    // absent details.
    if (details && !details->from.empty()) {
        rows.push_back({"from", addressList(details->from)});
    } else {
        rows.push_back({"from", message.fromName.empty()
                                    ? message.fromAddress
                                    : message.fromName + " <" + message.fromAddress + ">"});
    }
    if (details && !details->to.empty()) {
        rows.push_back({"to", addressList(details->to)});
    }
    if (details && !details->cc.empty()) {
        rows.push_back({"cc", addressList(details->cc)});
    }
    if (message.date) {
        rows.push_back({"date", ReaderDateText::completeDateTime(*message.date)});
    }
    rows.push_back({"subject", ReaderHeaderText::subject(message.subject)});
    if (origin.mailedBy) {
        rows.push_back({"mailed-by", *origin.mailedBy});
    }
    if (origin.signedBy) {
        rows.push_back({"signed-by", *origin.signedBy});
    }
    // A checking server alone gives no row, because there would be no mailed-by or signed-by
    // result for it to refer to.
    if (origin.checkedBy && (origin.mailedBy || origin.signedBy)) {
        rows.push_back({"checked by", *origin.checkedBy});
    }
    return rows;
}

} // namespace tolvex
