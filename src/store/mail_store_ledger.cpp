/*
 * Logs network events, lists the newest ones and sums them up per host. Old rows are removed as
 * part of logging, not by the reads, so expired events can still show up until the next event is
 * written.
 */
#include "store/sql/database_queue.h"
#include "store/mail_store.h"
#include "store/sql/sql_row.h"

#include <algorithm>
#include <string_view>

namespace tolvex {
namespace {

// The pieces of a GROUP_CONCAT text, empty ones dropped, in ascending order.
std::vector<std::string> sortedKinds(const std::optional<std::string>& joined) {
    // GROUP_CONCAT promises no order here, so sorting makes the result stable. The text "b,,a"
    // gives "a" and "b", and NULL gives an empty list.
    std::vector<std::string> kinds;
    const std::string text = joined.value_or("");
    std::string_view rest = text;
    while (true) {
        const size_t comma = rest.find(',');
        // Without a comma the count is npos, which takes the whole remaining text as the last
        // piece.
        const std::string_view piece = rest.substr(0, comma);
        if (!piece.empty())
            kinds.emplace_back(piece);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

} // namespace

void MailStore::logNetworkEvent(const NetworkEvent& event) {
    dbQueue->write([&](SQLConnection& db) {
        NetworkEvent inserted = event;
        db.insert("network_event", inserted);
        // Runs after the insert, so an event already older than the retention is removed at once.
        db.execute("DELETE FROM network_event WHERE at < ?", currentTimestamp() - networkEventRetention);
    });
}

// Events with the same time list the later insert first. SQLite treats a negative limit as no
// limit.
std::vector<NetworkEvent> MailStore::fetchNetworkEvents(std::int64_t limit) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchAll<NetworkEvent>("SELECT * FROM network_event ORDER BY at DESC, id DESC LIMIT ?",
                                         limit);
    });
}

std::vector<NetworkDestination> MailStore::fetchNetworkDestinations() {
    return dbQueue->read([](SQLConnection& db) {
        // The minimum of encrypted is nonzero just when no event of the host was stored with 0:
        // the values 1, 1, 0 give 0, hence false.
        SQLStatement statement =
            db.prepare("SELECT host, GROUP_CONCAT(DISTINCT kind) AS kinds, COUNT(*) AS n, MAX(at) AS last, "
                       "MIN(encrypted) AS allEnc\n"
                       "FROM network_event GROUP BY host ORDER BY last DESC");
        std::vector<NetworkDestination> destinations;
        while (statement.step()) {
            const SQLRow row = statement.row();
            destinations.push_back({row.get<std::string>("host"),
                                    sortedKinds(row.get<std::optional<std::string>>("kinds")),
                                    row.get<std::int64_t>("n"), row.get<Timestamp>("last"),
                                    row.get<std::int64_t>("allEnc") != 0});
        }
        return destinations;
    });
}

} // namespace tolvex
