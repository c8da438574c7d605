/*
 * Keeps the log of agent actions and the queue of body requests, and reads the connection's data
 * version. Both tables are pruned by age as they are used: the log when an action is added, the
 * requests when they are fetched. Fetching a request does not take it off the queue;
 * deleteBodyRequest does that.
 */
#include "store/sql/database_queue.h"
#include "store/mail_store.h"

#include <cmath>
#include <stdexcept>

namespace tolvex {

void MailStore::logAgentAction(const AgentAction& action) {
    dbQueue->write([&](SQLConnection& db) {
        AgentAction inserted = action;
        db.insert("agent_action", inserted);
        // Rows past the retention stay until the next action is logged or the log is cleared.
        db.execute("DELETE FROM agent_action WHERE at < ?", currentTimestamp() - agentActionRetention);
    });
}

std::vector<AgentAction> MailStore::fetchAgentActions(std::int64_t limit) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchAll<AgentAction>("SELECT * FROM agent_action ORDER BY id DESC LIMIT ?", limit);
    });
}

void MailStore::clearAgentActions() {
    dbQueue->write([](SQLConnection& db) { db.execute("DELETE FROM agent_action"); });
}

void MailStore::requestBody(std::int64_t messageRowID) {
    dbQueue->write([&](SQLConnection& db) {
        // A repeated request that conflicts with the stored one is ignored, so its age still
        // counts from the first.
        db.execute("INSERT OR IGNORE INTO body_request (messageRowID, requestedAt) VALUES (?, ?)",
                   messageRowID, currentTimestamp());
    });
}

std::vector<std::int64_t> MailStore::fetchBodyRequests(double maxAge) {
    if (std::isnan(maxAge))
        throw std::invalid_argument("The age of body requests to keep is not a number");
    // A write, because outdated requests are deleted before the rest are listed, oldest first.
    return dbQueue->write([&](SQLConnection& db) {
        const double now = std::chrono::duration<double>(currentTimestamp().time_since_epoch()).count();
        // Clamped to the stored range, so an infinite age keeps every request.
        const Timestamp cutOff = *StoredValue::timestampFromSeconds(now - maxAge);
        // With now at 10000 and maxAge 3600 the cut-off is 6400: a request from 6399 goes, one
        // from 6400 stays.
        db.execute("DELETE FROM body_request WHERE requestedAt < ?", cutOff);
        return db.fetchAll<std::int64_t>("SELECT messageRowID FROM body_request ORDER BY requestedAt");
    });
}

void MailStore::deleteBodyRequest(std::int64_t messageRowID) {
    dbQueue->write([&](SQLConnection& db) {
        db.execute("DELETE FROM body_request WHERE messageRowID = ?", messageRowID);
    });
}

std::int64_t MailStore::readDataVersion() {
    return dbQueue->read([](SQLConnection& db) {
        // The first value_or covers a missing row, the second a NULL value; both end as 0.
        return db.fetchOne<std::optional<std::int64_t>>("PRAGMA data_version")
            .value_or(std::nullopt)
            .value_or(0);
    });
}

} // namespace tolvex
