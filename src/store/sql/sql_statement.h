// A prepared statement with positional (or named) arguments in their stored forms. Prepare once, bind
// and run many times; every run starts from the top with fresh arguments. Throws SQLite::Exception for
// database errors and RowDecodingError for rows that cannot be read.
#pragma once

#include "store/sql/sql_row.h"
#include "store/sql/stored_value.h"

#include <SQLiteCpp/Statement.h>

#include <concepts>
#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace tolvex {

// A record read from a row by column name.
template <typename T>
concept DecodableRecord = requires(const SQLRow& row) {
    { T::decode(row) } -> std::same_as<T>;
};

class SQLStatement {
public:
    SQLStatement(SQLite::Database& database, const std::string& sql);

    // Resets the statement and binds the arguments to ?1, ?2, ...
    template <typename... Args> SQLStatement& bind(const Args&... args) {
        restart();
        int index = 1;
        (bindValue(index++, StoredValue::of(args)), ...);
        return *this;
    }
    SQLStatement& bindValues(const std::vector<StoredValue>& values);
    // Binds one named parameter such as ":a" without resetting the others.
    SQLStatement& bindNamed(const std::string& name, const StoredValue& value);
    void restart();

    // Steps to the next row; false when there is none.
    bool step();
    SQLRow row() const { return SQLRow(statement_, columnNames_); }
    // Runs the statement to its end and returns the number of rows it changed.
    int execute();

    // Every row as a record (by column name) or, for other types, the value of the first column.
    template <typename T> std::vector<T> fetchAll() {
        std::vector<T> result;
        while (step())
            result.push_back(decodeRow<T>());
        return result;
    }
    template <typename T> std::optional<T> fetchOne() {
        if (!step())
            return std::nullopt;
        std::optional<T> result = decodeRow<T>();
        statement_.tryReset();
        return result;
    }

private:
    template <typename T> T decodeRow() const {
        if constexpr (DecodableRecord<T>)
            return T::decode(row());
        else
            return row().template get<T>(0);
    }
    void bindValue(int index, const StoredValue& value);
    void readColumnNames();

    SQLite::Database& database_;
    SQLite::Statement statement_;
    std::vector<std::string> columnNames_;
};

} // namespace tolvex
