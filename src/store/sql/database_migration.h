// One named schema migration: its body runs inside the migration's own write transaction.
#pragma once

#include <functional>
#include <string>

namespace tolvex {

class SQLConnection;

struct DatabaseMigration {
    std::string name;
    std::function<void(SQLConnection&)> body;
};

} // namespace tolvex
