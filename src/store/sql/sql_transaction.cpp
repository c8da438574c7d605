#include "store/sql/sql_transaction.h"

#include "store/sql/sql_connection.h"

#include <sqlite3.h>

namespace tolvex {

SQLTransaction::SQLTransaction(SQLConnection& connection, Kind kind) : connection_(connection), kind_(kind) {
    try {
        if (kind_ == Kind::read) {
            connection_.executeScript("PRAGMA query_only = 1");
            connection_.executeScript("BEGIN DEFERRED TRANSACTION");
        } else {
            connection_.executeScript("BEGIN IMMEDIATE TRANSACTION");
        }
    } catch (...) {
        end();
        throw;
    }
}

SQLTransaction::~SQLTransaction() {
    end();
}

void SQLTransaction::commit() {
    connection_.executeScript("COMMIT TRANSACTION");
    end();
}

void SQLTransaction::end() noexcept {
    if (finished_)
        return;
    finished_ = true;
    // Some errors (a full disk, an interrupt) already ended the transaction inside SQLite; roll back
    // only what is still open. Errors here cannot be reported any better than the one being thrown.
    if (connection_.inTransaction())
        sqlite3_exec(connection_.handle(), "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
    if (kind_ == Kind::read)
        sqlite3_exec(connection_.handle(), "PRAGMA query_only = 0", nullptr, nullptr, nullptr);
}

} // namespace tolvex
