// Median and 95th percentile of 200 calls each of list_mail, search_mail and read_message (a 15-message
// conversation) through `tolvex-mail --mcp`, timed from writing the request line to reading the answer,
// and of list_accounts (which asks whether the app runs) without and with another process holding the
// engine lock, as the running app does; then a ping sent right behind each of three broad searches. The
// store holds 100,000 messages by default. Run by hand: mcp_bench [messages].
#include "platform/engine_lock.h"
#include "platform/keychain.h"
#include "store/mail_store.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tolvex;

namespace {

// With 200 samples the median is the one at index 100 and the 95th percentile the one at index
// 190.
constexpr int kCalls = 200;
// The stored folders, the stored messages and accounts.json must all carry this same address, so
// that the server's account matches the seeded mail.
constexpr const char* kAccount = "ann@example.org";

// Everything but the mailbox, subject and date follows from the UID, so a given UID yields the
// same sender and flags on each run. UID 1234, for example, comes from "Sender 234", one of 500
// senders. The row id is left empty, and seed() reads the id back after saving.
StoredMessage benchMessage(const std::string& mailbox, std::int64_t uid, std::string subject,
                           Timestamp date) {
    return StoredMessage(std::nullopt, kAccount, mailbox, uid, "<m" + std::to_string(uid) + "@example.org>",
                         std::move(subject), "Sender " + std::to_string(uid % 500),
                         "sender" + std::to_string(uid % 500) + "@example.com", date,
                         "A preview of the message", uid % 3 == 0, uid % 17 == 0, false, std::nullopt,
                         std::nullopt, std::nullopt);
}

// Saves the two folders, then count single messages in batches, then a conversation of 15 messages
// with UIDs count + 1 to count + 15. main() relies on this numbering to find the conversation
// again.
void seed(MailStore& store, std::int64_t count) {
    StoredFolder inbox;
    inbox.accountID = kAccount;
    inbox.name = "INBOX";
    inbox.role = "inbox";
    StoredFolder archive = inbox;
    archive.name = "Archive";
    archive.role = "archive";
    store.saveFolders({inbox, archive});
    static const char* words[] = {"invoice", "meeting", "report",  "travel",
                                  "budget",  "lunch",   "release", "party"};
    // The fixed seed makes the generator produce the same numbers on each run, which keeps runs
    // comparable.
    std::mt19937 random(7);
    // Messages are one minute apart, starting 365 days ago. 100,000 of them span about 69 days, so
    // the conversation, dated now, is newer than the rest.
    const Timestamp start = currentTimestamp() - std::chrono::hours(24 * 365);
    std::vector<StoredMessage> batch;
    for (std::int64_t uid = 1; uid <= count; ++uid) {
        // Two draws from eight words put both "invoice" and "budget", the words of the search_mail
        // row, into about one subject in 32. The UID at the end makes each subject different.
        const std::string subject =
            std::string(words[random() % 8]) + " " + words[random() % 8] + " " + std::to_string(uid);
        batch.push_back(
            benchMessage(uid % 2 ? "INBOX" : "Archive", uid, subject, start + std::chrono::minutes(uid)));
        if (batch.size() == 1000) {
            store.saveMessages(batch);
            batch.clear();
        }
    }
    // Saves what is left after the last full batch: with 2,500 messages, two batches of 1,000 go
    // out in the loop and 500 here.
    store.saveMessages(batch);
    for (int i = 1; i <= 15; ++i) {
        StoredMessage reply = benchMessage("INBOX", count + i, "Thread subject", currentTimestamp());
        reply.messageID = "<thread" + std::to_string(i) + "@example.org>";
        if (i > 1)
            reply.inReplyTo = reply.references = "<thread" + std::to_string(i - 1) + "@example.org>";
        store.saveMessages({reply});
        // The message has to be saved before this lookup, because the body is stored under the row
        // id. The result is used unchecked, so the message must be found.
        const std::int64_t id = *store.fetchMessageByUID(kAccount, "INBOX", count + i)->id;
        const std::string text = "Reply " + std::to_string(i) + "\n\nOn Monday, Bob wrote:\n> earlier";
        store.saveBody(StoredBody(id, {}, text, std::nullopt, 0, 0, {}, currentTimestamp(), text));
    }
}

// A share of 1.0 gives the maximum: with 20 values the index would be 20, and the limit brings it
// down to 19. The values must not be empty, since size() - 1 would then wrap round.
double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * double(values.size())))];
}

// Runs the mail program as a child process and talks to it over two pipes, one line for each
// request and each answer. The constructor starts it, send() and next() may be used apart to have
// several requests under way, and the destructor ends it.
class Server {
public:
    Server(const std::string& home, const std::string& data, const std::string& runtime) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            std::exit(1);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The child must drop its own copy of the writing end, or it would never see the end
            // of its input when the parent closes to_.
            close(in[1]);
            close(out[0]);
            // These variables are set after the fork, so they change only the child's environment.
            setenv("HOME", home.c_str(), 1);
            setenv("TOLVEX_DATA_DIR", data.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            // Without this variable the settings folder is by convention .config under HOME, which
            // is where main() writes settings.json.
            unsetenv("XDG_CONFIG_HOME");
            execl(TOLVEX_MAIL_PATH, TOLVEX_MAIL_PATH, "--mcp", nullptr);
            // Reached only when execl fails. _exit skips the flushing of the output buffers copied
            // from the parent, which could otherwise print the parent's pending text twice.
            _exit(127);
        }
        // If the parent kept the writing end of the answer pipe open, next() would wait forever
        // after the server ended instead of reading an end of file.
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Server() {
        // The pipe to the server is closed before the wait, because the end of its input is what
        // tells the server to stop. Waiting first could block both processes.
        close(to_);
        close(from_);
        waitpid(pid_, nullptr, 0);
    }

    // The answer line to one request line.
    std::string call(const std::string& line) {
        // Fits only when no earlier request is still unanswered, because next() returns the first
        // line that arrives and compares no ids.
        send(line);
        return next();
    }

    // The newline ends the request, so the line itself must contain none. An incomplete write ends
    // the benchmark.
    void send(const std::string& line) {
        const std::string sent = line + "\n";
        if (write(to_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size()))
            std::exit(1);
    }

    // The next answer line, whichever request it answers.
    std::string next() {
        // Looks in the buffer before reading, since one read can bring several answers: from
        // "A\nB" it returns A and keeps B for later. An answer longer than one chunk is put
        // together over several reads.
        while (true) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string answer = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return answer;
            }
            char chunk[65536];
            const ssize_t count = read(from_, chunk, sizeof chunk);
            if (count <= 0) {
                std::fprintf(stderr, "the server ended\n");
                std::exit(1);
            }
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    // Bytes received after the last answer returned; they must survive between calls.
    std::string buffer_;
};

} // namespace

int main(int argc, char** argv) {
    const std::int64_t count = argc > 1 ? std::atoll(argv[1]) : 100000;
    test::TempDir home;
    const auto data = home / "data";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(home / ".config" / "TolvexMail");
    // The temporary streams close at the end of their statements, so both files are complete
    // before the server starts.
    std::ofstream(home / ".config" / "TolvexMail" / "settings.json") << R"({"agentsAllowRead":true})";
    std::ofstream(data / "accounts.json") << nlohmann::json::array(
        {{{"email", kAccount},
          {"displayName", "Ann"},
          {"username", kAccount},
          {"imap", {{"host", "127.0.0.1"}, {"port", 993}, {"security", "implicitTLS"}}}}});
    test::PrivateKeyring keyring;
    const Bytes key = MailStore::generateKey();
    // The key must be saved before the server starts, for neither its arguments nor the variables
    // set for it contain the key.
    Keychain::system().save(std::string(key.begin(), key.end()), Keychain::storeKeyService,
                            Keychain::storeKeyAccount);
    std::int64_t threadID = 0;
    {
        // The block closes this store before the server opens the same file.
        MailStore store((data / "mail.sqlite").string(), key);
        const auto started = std::chrono::steady_clock::now();
        seed(store, count);
        // UID count + 8 is the eighth of the 15 messages, so the conversation is asked for from
        // its middle.
        threadID = *store.fetchMessageByUID(kAccount, "INBOX", count + 8)->id;
        std::printf("seeded %lld messages in %.1f s\n", static_cast<long long>(count),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }

    // Declared after the folder and the keyring, so it is destroyed before them and the process
    // has ended by the time they go.
    Server server(home.path().string(), data.string(), keyring.runtimeFolder().string());
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"list_mail", R"({"limit":50})"},
        {"search_mail", R"({"query":"invoice budget"})"},
        {"read_message", R"({"id":)" + std::to_string(threadID) + R"(,"include_thread":true})"},
    };
    // One row of calls of a tool; false when a call fails.
    const auto row = [&server](const std::string& label, const std::string& tool,
                               const std::string& arguments) {
        std::vector<double> milliseconds;
        for (int i = 0; i < kCalls; ++i) {
            // The request is joined from text without escaping, so the tool name and the arguments
            // must already be valid JSON pieces. It is built before the clock starts.
            const std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                                     R"(,"method":"tools/call","params":{"name":")" + tool +
                                     R"(","arguments":)" + arguments + "}}";
            const auto started = std::chrono::steady_clock::now();
            const std::string answer = server.call(line);
            milliseconds.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                    .count());
            // Looks for this exact text, without spaces, so a protocol error that lacks the field
            // counts as a failure too. The check comes after the sample is taken and does not add
            // to it.
            if (answer.find("\"isError\":false") == std::string::npos) {
                std::fprintf(stderr, "%s failed: %s\n", tool.c_str(), answer.substr(0, 300).c_str());
                return false;
            }
        }
        std::printf("%-34s median %7.2f ms   p95 %7.2f ms\n", label.c_str(), percentile(milliseconds, 0.5),
                    percentile(milliseconds, 0.95));
        return true;
    };
    for (const auto& [tool, arguments] : calls) {
        if (!row(tool, tool, arguments))
            return 1;
    }
    if (!row("list_accounts", "list_accounts", "{}"))
        return 1;
    // This process holds the engine lock as the running app does; the server only asks.
    const std::optional<EngineLock> app = EngineLock::acquire(data);
    // The lock is on the same data folder the server was given, and app stays in scope to the end
    // of main(), so the searches below also run while it is held.
    if (!app) {
        std::fprintf(stderr, "cannot take the engine lock\n");
        return 1;
    }
    if (!row("list_accounts (engine lock held)", "list_accounts", "{}"))
        return 1;

    // A ping sent right behind a broad search: each timed from its own request to its own answer.
    std::string fifty, letters, words;
    // The letters run through a to z and 0 to 9, then start again with a to n for the last 14. The
    // eight words repeat as well, six or seven times each.
    for (int i = 0; i < 50; ++i) {
        fifty += "the ";
        letters += std::string(1, "abcdefghijklmnopqrstuvwxyz0123456789"[i % 36]) + " ";
        words += std::string(words.empty() ? "" : " ") +
                 std::vector<std::string>{"invoice", "meeting", "report",  "travel",
                                          "budget",  "lunch",   "release", "party"}[std::size_t(i % 8)];
    }
    for (const auto& [label, query] :
         std::vector<std::pair<std::string, std::string>>{{"\"the\" 50 times", fifty},
                                                          {"50 one-letter prefixes", letters},
                                                          {"8 common words in 50", words}}) {
        std::vector<double> pings, searches;
        int refused = 0;
        for (int i = 0; i < 20; ++i) {
            const auto started = std::chrono::steady_clock::now();
            server.send(
                R"({"jsonrpc":"2.0","id":"search","method":"tools/call","params":{"name":"search_mail",)"
                R"("arguments":{"query":")" +
                query + R"("}}})");
            const auto pinged = std::chrono::steady_clock::now();
            // Sent without waiting for the search answer, so the time shows whether a running
            // search holds up a ping.
            server.send(R"({"jsonrpc":"2.0","id":"ping","method":"ping"})");
            // The two answers may come in either order and are told apart by id. Both are read
            // before the next round, so no answer is left over to be taken for a later one.
            for (int answers = 0; answers < 2; ++answers) {
                const std::string answer = server.next();
                const auto now = std::chrono::steady_clock::now();
                if (answer.find(R"("id":"ping")") != std::string::npos) {
                    pings.push_back(std::chrono::duration<double, std::milli>(now - pinged).count());
                } else {
                    searches.push_back(std::chrono::duration<double, std::milli>(now - started).count());
                    // A refused search still gives a time, so refusals are part of the search
                    // median and maximum.
                    refused += answer.find("too broad") != std::string::npos;
                }
            }
        }
        std::printf("ping behind a search of %s: ping median %.2f ms, max %.2f ms (goal: at most 50 ms); "
                    "search median %.1f ms, max %.1f ms (goal: at most 1000 ms), %d of 20 refused as too "
                    "broad\n",
                    label.c_str(), percentile(pings, 0.5), percentile(pings, 1.0), percentile(searches, 0.5),
                    percentile(searches, 1.0), refused);
    }
    return 0;
}
