// The store's one connection, used by one caller at a time. Every store operation runs as one read or
// one write on it; a caller waits while another caller's transaction runs. Operations never nest: a
// read or write started from inside another one on the same thread throws std::logic_error instead of
// deadlocking. Callable from any thread.
//
// Once its damage is reported (StoreDamage), every write throws DamagedStoreError before it begins. A full
// disk's error is thrown with the folder of the database file named in its text.
#pragma once

#include "store/sql/sql_connection.h"
#include "store/sql/sql_transaction.h"
#include "store/sql/store_damage.h"

#include <SQLiteCpp/Exception.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace tolvex {

class DatabaseQueue {
public:
    explicit DatabaseQueue(std::unique_ptr<SQLConnection> connection);

    // The damaged state of the database behind this queue.
    const std::shared_ptr<StoreDamage>& damage() const { return damage_; }

    // Runs `body(SQLConnection&)` in a read transaction and returns its result. Throws what the
    // database or the body throws; the transaction is then rolled back.
    template <typename Body> decltype(auto) read(Body&& body) {
        return inTransaction(SQLTransaction::Kind::read, std::forward<Body>(body));
    }

    // Runs `body(SQLConnection&)` in a write transaction (BEGIN IMMEDIATE) and commits. Throws what the
    // database or the body throws; nothing of the body's changes stays then.
    template <typename Body> decltype(auto) write(Body&& body) {
        damage_->refuseWrites();
        return inTransaction(SQLTransaction::Kind::write, std::forward<Body>(body));
    }

    // Runs `body(SQLConnection&)` with exclusive use of the connection and no transaction (set-up and
    // migrations, which manage their own transactions).
    template <typename Body> decltype(auto) withConnection(Body&& body) {
        const Access access(*this);
        return body(*connection_);
    }

private:
    class Access {
    public:
        explicit Access(DatabaseQueue& queue);
        ~Access();
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;

    private:
        DatabaseQueue& queue_;
    };

    template <typename Body> decltype(auto) inTransaction(SQLTransaction::Kind kind, Body&& body) {
        const Access access(*this);
        try {
            SQLTransaction transaction(*connection_, kind);
            if constexpr (std::is_void_v<decltype(body(*connection_))>) {
                body(*connection_);
                transaction.commit();
            } else {
                auto result = body(*connection_);
                transaction.commit();
                return result;
            }
        } catch (const SQLite::Exception&) {
            rethrowNamingTheFolder();
        }
    }

    // Rethrows the SQLite::Exception being handled; a full disk's with the database's folder named.
    [[noreturn]] void rethrowNamingTheFolder() const;

    std::unique_ptr<SQLConnection> connection_;
    const std::shared_ptr<StoreDamage> damage_ = std::make_shared<StoreDamage>();
    std::string folder_;
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

} // namespace tolvex
