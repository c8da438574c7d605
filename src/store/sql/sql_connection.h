// One open database connection with the statement helpers every store operation uses. Owned by a
// DatabaseQueue, which serialises all use of it; never shared between threads without that queue.
// Database errors are thrown as SQLite::Exception, unreadable rows as RowDecodingError.
#pragma once

#include "store/sql/record_columns.h"
#include "store/sql/sql_statement.h"

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace SQLite {
class Database;
}

namespace tolvex {

// "?,?,…": the placeholders of a list of `count` bound values, as in `IN (…)`.
std::string placeholderList(std::size_t count);

class SQLConnection {
public:
    // Opens (creating a missing file) with the given VFS, or the default one when null.
    SQLConnection(const std::string& path, const char* vfsName);
    ~SQLConnection();
    SQLConnection(const SQLConnection&) = delete;
    SQLConnection& operator=(const SQLConnection&) = delete;

    sqlite3* handle() const;
    SQLite::Database& database() { return *database_; }

    // Runs SQL text of one or more statements without arguments, ignoring any rows.
    void executeScript(const std::string& sql);

    // Runs one statement with positional arguments; returns the rows changed.
    template <typename... Args> int execute(const std::string& sql, const Args&... args) {
        SQLStatement statement(*database_, sql);
        return statement.bind(args...).execute();
    }
    int executeWithValues(const std::string& sql, const std::vector<StoredValue>& values);

    SQLStatement prepare(const std::string& sql) { return SQLStatement(*database_, sql); }
    // The statement of `sql`, prepared at its first use and kept with the connection: for statements
    // that cost much to prepare and run again in later operations. The last few asked for are kept; the
    // reference stays valid until the next call.
    SQLStatement& reused(const std::string& sql);

    template <typename T, typename... Args>
    std::vector<T> fetchAll(const std::string& sql, const Args&... args) {
        SQLStatement statement(*database_, sql);
        return statement.bind(args...).template fetchAll<T>();
    }
    template <typename T, typename... Args>
    std::optional<T> fetchOne(const std::string& sql, const Args&... args) {
        SQLStatement statement(*database_, sql);
        return statement.bind(args...).template fetchOne<T>();
    }
    template <typename T>
    std::vector<T> fetchAllWithValues(const std::string& sql, const std::vector<StoredValue>& values) {
        SQLStatement statement(*database_, sql);
        return statement.bindValues(values).template fetchAll<T>();
    }

    // Inserts a record by column name. A record whose optional `id` is absent takes the new row id.
    template <typename Record> void insert(const char* table, Record& record) {
        RecordColumns columns;
        record.encode(columns);
        executeWithValues(insertSQL(table, columns, {}), values(columns));
        if constexpr (requires { record.id = std::optional<std::int64_t>(); }) {
            if (!record.id)
                record.id = lastInsertRowID();
        }
    }

    // Inserts a record; when a row with the same `conflictColumns` exists, overwrites every other column
    // of that row in place instead.
    template <typename Record>
    void upsert(const char* table, const Record& record,
                const std::vector<std::string_view>& conflictColumns) {
        RecordColumns columns;
        record.encode(columns);
        executeWithValues(insertSQL(table, columns, conflictColumns), values(columns));
    }

    // Writes every column of the record over the row whose `keyColumn` equals the record's value there;
    // returns the rows changed (0 when none has that key).
    template <typename Record>
    int update(const char* table, const Record& record, std::string_view keyColumn) {
        RecordColumns columns;
        record.encode(columns);
        std::vector<StoredValue> arguments;
        const std::string sql = updateSQL(table, columns, keyColumn, arguments);
        return executeWithValues(sql, arguments);
    }

    std::int64_t lastInsertRowID() const;
    int changes() const;
    bool inTransaction() const;

    // Double-quoted SQL identifier.
    static std::string quoted(std::string_view identifier);

private:
    static std::string insertSQL(const char* table, const RecordColumns& columns,
                                 const std::vector<std::string_view>& conflictColumns);
    static std::string updateSQL(const char* table, const RecordColumns& columns, std::string_view keyColumn,
                                 std::vector<StoredValue>& arguments);
    static std::vector<StoredValue> values(const RecordColumns& columns);

    std::unique_ptr<SQLite::Database> database_;
    // After the database: its statements are finalised before it closes. The most recently used first.
    std::list<std::pair<std::string, SQLStatement>> reused_;
};

} // namespace tolvex
