/*
 * Builds the stored form of a fetched message body and maps it to its row and back. The
 * constructor takes attachment names as a list and joins them into one text, and from then on only
 * that joined text is kept, written and read.
 */
#include "store/records/stored_body.h"

#include "store/sql/record_columns.h"
#include "store/sql/sql_row.h"

namespace tolvex {

StoredBody::StoredBody(std::int64_t messageRowID, Bytes raw, std::optional<std::string> text,
                       std::optional<std::string> html, std::int64_t trackersRemoved,
                       std::int64_t remoteBlocked, const std::vector<std::string>& attachmentNames,
                       Timestamp fetchedAt, std::string searchText)
    : messageRowID(messageRowID), raw(std::move(raw)), text(std::move(text)), html(std::move(html)),
      trackersRemoved(trackersRemoved), remoteBlocked(remoteBlocked), fetchedAt(fetchedAt),
      searchText(std::move(searchText)) {
    for (const std::string& name : attachmentNames) {
        // Comparing addresses finds the first element, so the loop must iterate by reference.
        // Unlike a test for empty text, this also separates after an empty first name: {"",
        // "b.png"} gives a line feed and then "b.png". With no names the body never runs, so
        // front() is not called on an empty list.
        if (&name != &attachmentNames.front())
            this->attachmentNames += '\n';
        // The parameter has the same name as the member, so this-> is needed to reach the joined
        // text.
        this->attachmentNames += name;
    }
}

void StoredBody::encode(RecordColumns& columns) const {
    columns.add("messageRowID", messageRowID);
    columns.add("raw", raw);
    columns.add("text", text);
    columns.add("html", html);
    columns.add("trackersRemoved", trackersRemoved);
    columns.add("remoteBlocked", remoteBlocked);
    columns.add("attachmentNames", attachmentNames);
    columns.add("fetchedAt", fetchedAt);
    columns.add("searchText", searchText);
}

StoredBody StoredBody::decode(const SQLRow& row) {
    StoredBody body;
    body.messageRowID = row.get<std::int64_t>("messageRowID");
    body.raw = row.get<Bytes>("raw");
    body.text = row.get<std::optional<std::string>>("text");
    body.html = row.get<std::optional<std::string>>("html");
    body.trackersRemoved = row.get<std::int64_t>("trackersRemoved");
    body.remoteBlocked = row.get<std::int64_t>("remoteBlocked");
    body.attachmentNames = row.get<std::string>("attachmentNames");
    body.fetchedAt = row.get<Timestamp>("fetchedAt");
    body.searchText = row.get<std::string>("searchText");
    return body;
}

} // namespace tolvex
