/*
 * Runs SQL on one SQLite connection and builds the INSERT, upsert and UPDATE texts for the record
 * templates of the header. Placeholders are written in the order in which the values are later
 * bound, so a text and its arguments must come from the same RecordColumns. Table and column names
 * go into these texts quoted, while record values are bound.
 */
#include "store/sql/sql_connection.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <algorithm>
#include <tuple>
#include <utility>

namespace tolvex {

SQLConnection::SQLConnection(const std::string& path, const char* vfsName)
    : database_(std::make_unique<SQLite::Database>(path.c_str(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                                   0, vfsName)) {}

// Defined here because the unique_ptr needs the complete SQLite::Database type to delete it.
SQLConnection::~SQLConnection() = default;

sqlite3* SQLConnection::handle() const {
    return database_->getHandle();
}

void SQLConnection::executeScript(const std::string& sql) {
    // Database::exec refuses statements that return rows (such as some PRAGMAs); step each one instead.
    const char* rest = sql.c_str();
    // Each prepare compiles one statement and points tail at the text after it, so "A; B" takes
    // two passes. When B fails, A has already taken effect unless the caller has a transaction
    // open.
    while (*rest != '\0') {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int code = sqlite3_prepare_v2(handle(), rest, -1, &raw, &tail);
        if (code != SQLITE_OK)
            throw SQLite::Exception(handle(), code);
        // Takes ownership before the first step, so that the statement is finalised even when the
        // step's error is thrown.
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
        rest = tail;
        if (!statement)
            continue; // white space or a comment
        while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
        }
        if (code != SQLITE_DONE)
            throw SQLite::Exception(handle(), code);
    }
}

int SQLConnection::executeWithValues(const std::string& sql, const std::vector<StoredValue>& values) {
    SQLStatement statement(*database_, sql);
    return statement.bindValues(values).execute();
}

// A count of 3 gives "?,?,?" and 0 gives an empty text. The first item has no comma, so count * 2
// characters are always enough.
std::string placeholderList(std::size_t count) {
    std::string result;
    result.reserve(count * 2);
    for (std::size_t index = 0; index < count; ++index)
        result += index == 0 ? "?" : ",?";
    return result;
}

// Keeps a short list in order of last use: a known text moves to the front, a new one is prepared
// there, and a fifth entry pushes out the one at the back, destroying its statement.
SQLStatement& SQLConnection::reused(const std::string& sql) {
    constexpr std::size_t kept = 4;
    const auto found = std::find_if(reused_.begin(), reused_.end(),
                                    [&sql](const auto& entry) { return entry.first == sql; });
    if (found != reused_.end()) {
        // Relinks the list node without moving the statement itself.
        reused_.splice(reused_.begin(), reused_, found);
    } else {
        reused_.emplace_front(std::piecewise_construct, std::forward_as_tuple(sql),
                              std::forward_as_tuple(*database_, sql));
        if (reused_.size() > kept)
            reused_.pop_back();
    }
    return reused_.front().second;
}

std::int64_t SQLConnection::lastInsertRowID() const {
    return database_->getLastInsertRowid();
}

int SQLConnection::changes() const {
    return database_->getChanges();
}

bool SQLConnection::inTransaction() const {
    // SQLite leaves autocommit mode at BEGIN and returns to it at COMMIT or ROLLBACK, so 0 means
    // that a transaction is open.
    return sqlite3_get_autocommit(handle()) == 0;
}

std::string SQLConnection::quoted(std::string_view identifier) {
    std::string result = "\"";
    for (const char c : identifier) {
        // A quote inside the name is doubled so that it does not end the identifier: a"b becomes
        // "a""b".
        if (c == '"')
            result += '"';
        result += c;
    }
    return result + "\"";
}

std::string SQLConnection::insertSQL(const char* table, const RecordColumns& columns,
                                     const std::vector<std::string_view>& conflictColumns) {
    std::string names;
    std::string placeholders;
    for (const auto& [column, value] : columns.columns()) {
        if (!names.empty()) {
            names += ", ";
            placeholders += ", ";
        }
        names += quoted(column);
        placeholders += '?';
    }
    std::string sql = "INSERT INTO " + quoted(table) + " (" + names + ") VALUES (" + placeholders + ")";
    if (conflictColumns.empty())
        return sql;
    std::string target;
    for (const std::string_view column : conflictColumns)
        target += (target.empty() ? "" : ", ") + quoted(column);
    std::string assignments;
    for (const auto& [column, value] : columns.columns()) {
        // Conflict columns already hold equal values in both rows and need no assignment. For
        // columns id and name with conflict column id, the text ends in ON CONFLICT("id") DO
        // UPDATE SET "name" = excluded."name", where excluded is the row that could not be
        // inserted.
        if (std::find(conflictColumns.begin(), conflictColumns.end(), column) != conflictColumns.end())
            continue;
        assignments += (assignments.empty() ? "" : ", ") + quoted(column) + " = excluded." + quoted(column);
    }
    return sql + " ON CONFLICT(" + target + ") DO UPDATE SET " + assignments;
}

std::string SQLConnection::updateSQL(const char* table, const RecordColumns& columns,
                                     std::string_view keyColumn, std::vector<StoredValue>& arguments) {
    std::string assignments;
    std::optional<StoredValue> key;
    for (const auto& [column, value] : columns.columns()) {
        if (column == keyColumn) {
            key = value;
            continue;
        }
        assignments += (assignments.empty() ? "" : ", ") + quoted(column) + " = ?";
        arguments.push_back(value);
    }
    // The WHERE placeholder is the last one in the text, so the key's value goes in after all the
    // assignments, wherever its column stands in the record. Without such a column the key is
    // NULL, and a comparison with NULL matches no row.
    arguments.push_back(key.value_or(StoredValue()));
    return "UPDATE " + quoted(table) + " SET " + assignments + " WHERE " + quoted(keyColumn) + " = ?";
}

std::vector<StoredValue> SQLConnection::values(const RecordColumns& columns) {
    std::vector<StoredValue> result;
    result.reserve(columns.columns().size());
    for (const auto& [column, value] : columns.columns())
        result.push_back(value);
    return result;
}

} // namespace tolvex
