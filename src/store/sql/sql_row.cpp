/*
 * Reads the current row's columns into StoredValue objects, choosing the form by the type SQLite
 * reports for each value and not by the column's declared type. Access by name first finds the
 * position and then takes the same path as access by index.
 */
#include "store/sql/sql_row.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace tolvex {

StoredValue SQLRow::value(std::string_view column) const {
    for (size_t index = 0; index < columnNames_.size(); ++index) {
        // The comparison is case-sensitive, and of two columns with the same name the first one
        // wins.
        if (columnNames_[index] == column)
            return valueAt(int(index));
    }
    throw RowDecodingError("Could not read column \"" + std::string(column) +
                           "\": the row has no such column");
}

StoredValue SQLRow::valueAt(int index) const {
    if (index < 0 || index >= int(columnNames_.size()))
        throw RowDecodingError("Could not read column " + std::to_string(index) +
                               ": the row has no such column");
    const SQLite::Column column = statement_.getColumn(index);
    switch (column.getType()) {
    case SQLITE_INTEGER:
        return StoredValue(StoredValue::Storage(std::int64_t{column.getInt64()}));
    case SQLITE_FLOAT:
        return StoredValue(StoredValue::Storage(column.getDouble()));
    case SQLITE_TEXT:
        return StoredValue(StoredValue::Storage(column.getString()));
    case SQLITE_BLOB: {
        const auto* data = static_cast<const std::uint8_t*>(column.getBlob());
        // SQLite gives a null pointer for an empty blob; its length is 0, so the range is simply
        // empty.
        return StoredValue(StoredValue::Storage(Bytes(data, data + column.getBytes())));
    }
    default:
        // NULL is the one SQLite type left here and becomes the empty StoredValue.
        return StoredValue();
    }
}

} // namespace tolvex
