// The current row of a running statement, read by column name. Valid until the statement steps again.
#pragma once

#include "store/sql/stored_value.h"

#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Statement;
}

namespace tolvex {

class SQLRow {
public:
    SQLRow(const SQLite::Statement& statement, const std::vector<std::string>& columnNames)
        : statement_(statement), columnNames_(columnNames) {}

    // The field value of the named column. Throws RowDecodingError when the row has no such column or
    // its value has the wrong form.
    template <typename T> T get(std::string_view column) const { return value(column).as<T>(column); }

    // The field value of the column at a position (0 is the first).
    template <typename T> T get(int index) const {
        return valueAt(index).as<T>(index < int(columnNames_.size()) ? columnNames_[size_t(index)] : "?");
    }

    StoredValue value(std::string_view column) const;
    StoredValue valueAt(int index) const;
    int columnCount() const { return int(columnNames_.size()); }

private:
    const SQLite::Statement& statement_;
    const std::vector<std::string>& columnNames_;
};

} // namespace tolvex
