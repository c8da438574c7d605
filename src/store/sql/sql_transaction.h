// A scoped transaction on a connection. A write begins IMMEDIATE, so the file's write lock is taken at
// once. A read switches the connection to query-only and begins DEFERRED. Whatever happens, leaving the
// scope without commit() rolls back, and a read always switches query-only off again: a failed
// operation never leaves the connection inside a transaction or unable to write.
#pragma once

namespace tolvex {

class SQLConnection;

class SQLTransaction {
public:
    enum class Kind { read, write };

    // Throws the database error when the transaction cannot begin (nothing stays open then).
    SQLTransaction(SQLConnection& connection, Kind kind);
    ~SQLTransaction();
    SQLTransaction(const SQLTransaction&) = delete;
    SQLTransaction& operator=(const SQLTransaction&) = delete;

    // Throws the database error of COMMIT; the destructor then rolls back.
    void commit();

private:
    void end() noexcept;

    SQLConnection& connection_;
    const Kind kind_;
    bool finished_ = false;
};

} // namespace tolvex
