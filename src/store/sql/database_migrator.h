// Runs named migrations once each, in registration order, recording every applied name in a bookkeeping
// table of the database itself. Each migration and its bookkeeping row commit together in one write
// transaction with foreign keys off and a full foreign-key check before the commit; a failure rolls that
// migration back and is thrown, leaving the earlier ones applied. Names recorded by a newer program are
// ignored. Never erases or rebuilds a database.
#pragma once

#include "store/sql/database_migration.h"

#include <string>
#include <vector>

namespace tolvex {

class DatabaseQueue;
class SQLConnection;

class DatabaseMigrator {
public:
    static constexpr const char* kBookkeepingTable = "schema_migration";

    DatabaseMigrator() = default;
    explicit DatabaseMigrator(std::vector<DatabaseMigration> migrations)
        : migrations_(std::move(migrations)) {}

    void registerMigration(std::string name, std::function<void(SQLConnection&)> body);
    const std::vector<DatabaseMigration>& migrations() const { return migrations_; }

    // Applies every migration not yet recorded. Throws the error of the first one that fails.
    void migrate(DatabaseQueue& queue) const;

private:
    void apply(SQLConnection& connection, const DatabaseMigration& migration) const;

    std::vector<DatabaseMigration> migrations_;
};

} // namespace tolvex
