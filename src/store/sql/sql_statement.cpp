/*
 * Compiles one SQL text when constructed and then runs it as often as needed. Arguments enter
 * through the bind calls, each of which resets the statement first; rows come out through step()
 * and row(), or execute() runs to the end. The column names are read once and passed to each row.
 */
#include "store/sql/sql_statement.h"

#include <SQLiteCpp/Database.h>

namespace tolvex {

SQLStatement::SQLStatement(SQLite::Database& database, const std::string& sql)
    : database_(database), statement_(database, sql) {
    readColumnNames();
}

void SQLStatement::readColumnNames() {
    const int count = statement_.getColumnCount();
    columnNames_.reserve(size_t(count));
    for (int index = 0; index < count; ++index)
        columnNames_.emplace_back(statement_.getColumnName(index));
}

void SQLStatement::restart() {
    // SQLite refuses to bind while a statement is mid-run, so the reset comes first. Clearing then
    // leaves a parameter the next bind skips as NULL, not with its earlier value.
    statement_.tryReset();
    statement_.clearBindings();
}

SQLStatement& SQLStatement::bindValues(const std::vector<StoredValue>& values) {
    restart();
    // SQLite numbers parameters from 1.
    int index = 1;
    for (const StoredValue& value : values)
        bindValue(index++, value);
    return *this;
}

SQLStatement& SQLStatement::bindNamed(const std::string& name, const StoredValue& value) {
    statement_.tryReset();
    bindValue(statement_.getIndex(name.c_str()), value);
    return *this;
}

void SQLStatement::bindValue(int index, const StoredValue& value) {
    std::visit(
        [&](const auto& stored) {
            using V = std::decay_t<decltype(stored)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                statement_.bind(index);
            else if constexpr (std::is_same_v<V, Bytes>) {
                // An empty byte string must stay a zero-length BLOB, never NULL.
                static const std::uint8_t none = 0;
                // data() of an empty container may be null, and SQLite binds a null pointer as
                // NULL.
                statement_.bind(index, stored.empty() ? &none : stored.data(), int(stored.size()));
            } else
                statement_.bind(index, stored);
        },
        value.storage());
}

bool SQLStatement::step() {
    return statement_.executeStep();
}

int SQLStatement::execute() {
    while (statement_.executeStep()) {
    }
    const int changes = database_.getChanges();
    statement_.tryReset();
    return changes;
}

} // namespace tolvex
