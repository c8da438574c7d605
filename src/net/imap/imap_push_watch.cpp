/*
 * Keeps one connection in IDLE on a background thread and turns the server's unsolicited lines
 * into bare change signals that carry no detail. The constructor opens the first connection
 * itself, so a failure reaches the caller of `watch`; the thread then idles, and when the
 * connection is lost it waits and opens another. `openIdling` hands over a session already in
 * IDLE, which `idle` relies on. `mutex_` guards the stop flag and the current connection, so that
 * `stop` can wake the thread.
 */
#include "net/imap/imap_push_watch.h"

#include "net/imap/live_imap_session.h"
#include "platform/log.h"

#include <libetpan/libetpan.h>

#include <algorithm>
#include <cctype>
#include <random>

namespace tolvex {
namespace {

constexpr std::chrono::seconds renewalInterval{285};
constexpr double reconnectBaseSeconds = 1.0;
constexpr double reconnectMaximumSeconds = 120.0;
constexpr double reconnectJitter = 0.2;
// A session that lasts this long has shown that the server works; the waits start again from the base.
constexpr double provenSessionSeconds = 60.0;

std::string upperWord(std::string_view text) {
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '\r' || c == '\n' || c == '(')
            break;
        word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return word;
}

} // namespace

// The wait doubles per failure: 3 failures give 8 s, which the jitter spreads over 6.4 to 9.6 s,
// and from 7 on the cap of 120 s applies, up to 144 s with jitter. Bounding the exponent at 10
// keeps the shift from overflowing. `timeScale_` multiplies the result.
std::chrono::milliseconds IMAPPushWatch::reconnectDelay(int failures) const {
    static thread_local std::mt19937 random{std::random_device{}()};
    const double base =
        std::min(reconnectMaximumSeconds, reconnectBaseSeconds * double(1 << std::min(failures, 10)));
    std::uniform_real_distribution<double> jitter(1.0 - reconnectJitter, 1.0 + reconnectJitter);
    return std::chrono::milliseconds(static_cast<long long>(base * jitter(random) * timeScale_ * 1000));
}

// `* 23 EXISTS` and `* VANISHED 41` are changes; `* OK Still here`, `+ idling` and `* 2 RECENT`
// are not.
bool IMAPPushWatch::signalsChange(std::string_view line) {
    if (line.substr(0, 2) != "* ")
        return false;
    line.remove_prefix(2);
    const std::string first = upperWord(line);
    if (first == "VANISHED")
        return true;
    if (first.empty() ||
        !std::all_of(first.begin(), first.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    const auto space = line.find(' ');
    if (space == std::string_view::npos)
        return false;
    const std::string second = upperWord(line.substr(space + 1));
    return second == "EXISTS" || second == "EXPUNGE" || second == "FETCH";
}

IMAPPushWatch::IMAPPushWatch(std::shared_ptr<IMAPClient> client, std::string wireFolder,
                             std::shared_ptr<FolderChangeStream> changes, double timeScale)
    : client_(std::move(client)), folder_(std::move(wireFolder)), changes_(std::move(changes)),
      timeScale_(timeScale) {
    auto first = openIdling();
    thread_ = std::thread([this, first = std::move(first)]() mutable { run(std::move(first)); });
}

IMAPPushWatch::~IMAPPushWatch() {
    stop();
}

void IMAPPushWatch::stop() noexcept {
    std::shared_ptr<IMAPConnection> current;
    {
        // `run` checks the flag and publishes its connection under this same lock, so either the
        // thread sees the flag or `stop` gets the connection to cancel. Joining is skipped on the
        // watch's own thread, which cannot wait for itself.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        current = current_;
    }
    stopped_.notify_all();
    if (current)
        current->cancel();
    changes_->finish();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

std::shared_ptr<IMAPConnection> IMAPPushWatch::openIdling() {
    auto connection = client_->openConnection();
    if (!connection->hasCapability("IDLE")) {
        connection->close();
        throw LiveIMAPSession::NotSupported("This server cannot push new mail (it has no IDLE).");
    }
    // SELECT comes first because IDLE reports on the selected folder. The lock of `run` is
    // released afterwards, but the session stays in IDLE until `idle` takes over.
    connection->run([&](mailimap* session) {
        const int selected = mailimap_select(session, folder_.c_str());
        if (selected != MAILIMAP_NO_ERROR)
            throw connection->failure(selected, "Opening the watched folder");
        const int started = mailimap_idle(session);
        if (started != MAILIMAP_NO_ERROR)
            throw connection->failure(started, "IDLE");
    });
    return connection;
}

bool IMAPPushWatch::sleepUnlessStopped(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // The predicate also catches a stop asked for before the wait began, whose notification would
    // otherwise be missed.
    return !stopped_.wait_for(lock, wait, [this] { return stopping_; });
}

void IMAPPushWatch::run(std::shared_ptr<IMAPConnection> connection) {
    int failures = 0;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                break;
            current_ = connection;
        }
        if (connection) {
            const auto opened = std::chrono::steady_clock::now();
            try {
                idle(*connection);
            } catch (const std::exception& error) {
                Log::write(LogLevel::debug, std::string("push connection ended: ") + error.what());
            }
            {
                std::lock_guard lock(mutex_);
                current_.reset();
            }
            connection->cancel();
            connection->close();
            connection.reset();
            const std::chrono::duration<double> lasted = std::chrono::steady_clock::now() - opened;
            // At a time scale of 1, a first session dropped after 10 s raises the count to 1 and
            // the next wait is about 2 s; one that lasted an hour resets it, and the wait is about
            // 1 s.
            if (lasted.count() < provenSessionSeconds * timeScale_)
                ++failures;
            else
                failures = 0;
        }
        if (!sleepUnlessStopped(reconnectDelay(failures)))
            break;
        try {
            connection = openIdling();
            // Whatever arrived while the connection was down.
            changes_->yield();
        } catch (const ConnectionError& error) {
            if (error.kind() == ConnectionError::Kind::cancelled)
                break; // the session was closed
            ++failures;
        } catch (const std::exception&) {
            ++failures;
        }
    }
    {
        std::lock_guard lock(mutex_);
        current_.reset();
    }
    if (connection)
        connection->cancel();
    // Also reached without `stop`, when opening a connection was cancelled; the stream is then
    // ended here. After a `stop` this is a second call.
    changes_->finish();
}

void IMAPPushWatch::idle(IMAPConnection& connection) {
    connection.run([&](mailimap* session) {
        // Lines read while idling are dropped at once: only each response's own caps apply.
        const IMAPConnection::CommandLimits limits(
            connection, {connection.settings().literalByteLimit, UINT64_MAX, UINT64_MAX});
        // IDLE was started by openIdling or by the renewal below.
        while (true) {
            // Fixed before the inner loop, so that a busy folder cannot put off the renewal.
            const auto renewAt = std::chrono::steady_clock::now() + renewalInterval;
            while (true) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    renewAt - std::chrono::steady_clock::now());
                if (left <= std::chrono::milliseconds(0))
                    break;
                if (!connection.waitForData(left))
                    break;
                const char* line = mailimap_read_line(session);
                if (!line)
                    throw connection.failure(MAILIMAP_ERROR_STREAM, "IDLE");
                if (signalsChange(line))
                    changes_->yield();
            }
            // DONE must end the running IDLE before another command may be sent; the next IDLE
            // then goes out on the same connection.
            const int done = mailimap_idle_done(session);
            if (done != MAILIMAP_NO_ERROR)
                throw connection.failure(done, "IDLE");
            const int again = mailimap_idle(session);
            if (again != MAILIMAP_NO_ERROR)
                throw connection.failure(again, "IDLE");
        }
    });
}

FolderWatch LiveIMAPSession::watch(const std::string& folder) {
    if (ledger_)
        ledger_->record(NetworkLedger::Kind::imapPush, endpoint_, accountID_,
                        "Push for " + folder + " (IDLE, reconnects as needed)");
    auto changes = FolderWatch::makeChangeStream();
    auto pushWatch = std::make_shared<IMAPPushWatch>(server_, wireName(folder), changes);
    // The stop action holds the lasting reference to the watch, which therefore lives as long as
    // that action does.
    return FolderWatch(changes, [pushWatch] { pushWatch->stop(); });
}

} // namespace tolvex
