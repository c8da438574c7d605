// The columns of one record in its table: each field under the column of the same name, in field order,
// in its stored form. Records fill it in `encode` and are read back by column name in `decode`.
#pragma once

#include "store/sql/stored_value.h"

#include <string_view>
#include <utility>
#include <vector>

namespace tolvex {

class RecordColumns {
public:
    template <typename T> void add(std::string_view column, const T& value) {
        columns_.emplace_back(column, StoredValue::of(value));
    }

    const std::vector<std::pair<std::string_view, StoredValue>>& columns() const { return columns_; }

private:
    std::vector<std::pair<std::string_view, StoredValue>> columns_;
};

} // namespace tolvex
