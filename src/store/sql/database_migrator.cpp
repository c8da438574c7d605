/*
 * Brings a database up to date by running the registered migrations whose names are not yet in the
 * bookkeeping table. The whole run holds the connection: one short transaction creates the table
 * if needed and reads the recorded names, then each unrecorded migration gets a transaction of its
 * own. An exception leaves the loop at once, so the migrations after the failed one do not run.
 */
#include "store/sql/database_migrator.h"

#include "store/sql/database_queue.h"

#include <sqlite3.h>

#include <cstdint>
#include <set>
#include <stdexcept>

namespace tolvex {

namespace {

// Switches foreign-key enforcement off for one migration and on again however it ends.
class ForeignKeysOff {
public:
    explicit ForeignKeysOff(SQLConnection& connection) : connection_(connection) {
        connection_.executeScript("PRAGMA foreign_keys = OFF");
    }
    ~ForeignKeysOff() {
        // Uses the C call, which reports failure by a return code, because an exception must not
        // leave a destructor, least of all while another one is unwinding the stack.
        sqlite3_exec(connection_.handle(), "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    }
    ForeignKeysOff(const ForeignKeysOff&) = delete;
    ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

private:
    SQLConnection& connection_;
};

} // namespace

void DatabaseMigrator::registerMigration(std::string name, std::function<void(SQLConnection&)> body) {
    migrations_.push_back({std::move(name), std::move(body)});
}

void DatabaseMigrator::migrate(DatabaseQueue& queue) const {
    queue.withConnection([&](SQLConnection& connection) {
        std::set<std::string> applied;
        {
            SQLTransaction transaction(connection, SQLTransaction::Kind::write);
            connection.executeScript(std::string("CREATE TABLE IF NOT EXISTS ") +
                                     SQLConnection::quoted(kBookkeepingTable) +
                                     " (\"identifier\" TEXT NOT NULL PRIMARY KEY)");
            for (std::string& name : connection.fetchAll<std::string>(
                     std::string("SELECT identifier FROM ") + SQLConnection::quoted(kBookkeepingTable)))
                applied.insert(std::move(name));
            transaction.commit();
        }
        for (const DatabaseMigration& migration : migrations_) {
            if (!applied.contains(migration.name))
                apply(connection, migration);
        }
    });
}

void DatabaseMigrator::apply(SQLConnection& connection, const DatabaseMigration& migration) const {
    const ForeignKeysOff foreignKeysOff(connection);
    SQLTransaction transaction(connection, SQLTransaction::Kind::write);
    // Another process opening the same database may have applied it since the list was read.
    if (connection
            .fetchOne<std::int64_t>(std::string("SELECT COUNT(*) FROM ") +
                                        SQLConnection::quoted(kBookkeepingTable) + " WHERE identifier = ?",
                                    migration.name)
            .value_or(0) > 0)
        return;
    migration.body(connection);
    connection.execute(std::string("INSERT INTO ") + SQLConnection::quoted(kBookkeepingTable) +
                           " (identifier) VALUES (?)",
                       migration.name);
    SQLStatement check = connection.prepare("PRAGMA foreign_key_check");
    if (check.step()) {
        const SQLRow violation = check.row();
        throw std::runtime_error("Migration " + migration.name + " left a row of table " +
                                 violation.get<std::string>(0) + " that refers to a missing row");
    }
    transaction.commit();
}

} // namespace tolvex
