// An FTS5 external-content table kept in step with its content table by three triggers named
// "__<name>_ai", "__<name>_ad" and "__<name>_au"; created with its triggers, then rebuilt so that rows
// already in the content table are indexed. Tokenizer unicode61 with its defaults.
#pragma once

#include <string>
#include <vector>

namespace tolvex {

class SQLConnection;

struct FullTextTable {
    std::string name;
    std::string contentTable;
    std::string contentRowID;
    std::vector<std::string> columns;

    // Throws the database error.
    void create(SQLConnection& connection) const;
};

} // namespace tolvex
