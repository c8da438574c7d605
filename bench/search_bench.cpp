// Median time of 200 one- and two-word searches over messages with bodies (100,000 by default), by
// MailStore::searchMessagesMatching and by `notmuch search` on the same mail written as a maildir.
// Run by hand: search_bench [messages]. Needs notmuch on the PATH; works in a temporary folder.
#include "store/sql/database_queue.h"
#include "store/codec/encrypted_connection.h"
#include "store/mail_store.h"
#include "store/records/stored_body.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tolvex;

namespace {

constexpr int kQueries = 200;
constexpr std::int64_t kLimit = 300;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Words of two or three syllables, drawn with a Zipf-like skew.
class Vocabulary {
public:
    explicit Vocabulary(std::mt19937& random) : random_(random) {
        static const char* syllables[] = {"ka",  "lo", "mi",  "ren", "sto", "vel", "qua", "dor", "pin", "sel",
                                          "tra", "bu", "nex", "or",  "fal", "gri", "hum", "zo",  "wes", "ly"};
        for (int index = 0; index < 4000; ++index) {
            std::string word;
            const int count = 2 + index % 2;
            for (int part = 0; part < count; ++part)
                word += syllables[random_() % 20];
            words_.push_back(word + std::to_string(index % 7));
        }
    }
    const std::string& any() {
        const double u = std::uniform_real_distribution<double>(0, 1)(random_);
        return words_[size_t(double(words_.size() - 1) * u * u * u)];
    }
    // A word of middling frequency, as people search for.
    const std::string& searched() { return words_[50 + random_() % 1500]; }
    std::string text(int words) {
        std::string result;
        for (int index = 0; index < words; ++index)
            result += (index ? " " : "") + any();
        return result;
    }

private:
    std::mt19937& random_;
    std::vector<std::string> words_;
};

int run(const std::string& command) {
    return std::system(command.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const int total = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tolvex-search-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "maildir" / "cur");
    std::filesystem::create_directories(folder / "maildir" / "new");
    std::filesystem::create_directories(folder / "maildir" / "tmp");
    const std::string path = (folder / "mail.sqlite").string();
    const Bytes key = MailStore::generateKey();

    std::mt19937 random(7);
    Vocabulary vocabulary(random);
    struct Mail {
        std::string subject, fromName, fromAddress, body;
        std::int64_t date;
    };
    std::vector<Mail> mails;
    for (int index = 0; index < total; ++index)
        mails.push_back({vocabulary.text(5), vocabulary.text(1), vocabulary.any() + "@example.org",
                         vocabulary.text(120), 1'600'000'000 + std::int64_t(index) * 600});

    auto start = std::chrono::steady_clock::now();
    {
        MailStore store(path, key);
        for (int first = 0; first < total; first += 1000) {
            std::vector<StoredMessage> batch;
            for (int index = first; index < std::min(total, first + 1000); ++index) {
                const Mail& mail = mails[size_t(index)];
                batch.emplace_back(
                    std::nullopt, "bench", "INBOX", index + 1, "<m" + std::to_string(index) + "@bench>",
                    mail.subject, mail.fromName, mail.fromAddress, Timestamp(std::chrono::seconds(mail.date)),
                    mail.body.substr(0, 120), false, false, false, 1000, std::nullopt, std::nullopt);
            }
            store.saveMessages(batch);
        }
    }
    DatabaseQueue bodies(EncryptedConnection::open(path, key));
    bodies.write([&](SQLConnection& db) {
        SQLStatement insert =
            db.prepare("INSERT INTO message_body (messageRowID, raw, text, trackersRemoved, "
                       "remoteBlocked, attachmentNames, fetchedAt, searchText) "
                       "SELECT id, x'', ?, 0, 0, '', '2024-01-01 00:00:00.000', ? FROM message "
                       "WHERE accountID = 'bench' AND mailbox = 'INBOX' AND uid = ?");
        for (int index = 0; index < total; ++index)
            insert.bind(mails[size_t(index)].body, mails[size_t(index)].body, index + 1).execute();
    });
    std::printf("store filled with %d messages in %.1f s\n", total, secondsSince(start));

    start = std::chrono::steady_clock::now();
    for (int index = 0; index < total; ++index) {
        const Mail& mail = mails[size_t(index)];
        std::ofstream out(folder / "maildir" / "cur" / ("m" + std::to_string(index) + ":2,S"));
        char date[64];
        const std::time_t seconds = mail.date;
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&seconds));
        out << "From: " << mail.fromName << " <" << mail.fromAddress
            << ">\nTo: me@example.org\nSubject: " << mail.subject << "\nDate: " << date << "\nMessage-ID: <m"
            << index << "@bench>\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n"
            << mail.body << "\n";
    }
    const std::string config = (folder / "notmuch-config").string();
    std::ofstream(config) << "[database]\npath=" << (folder / "maildir").string()
                          << "\n[user]\nname=Bench\nprimary_email=me@example.org\n[new]\ntags=\n"
                             "[search]\nexclude_tags=\n[maildir]\nsynchronize_flags=false\n";
    const std::string environment = "NOTMUCH_CONFIG='" + config + "' ";
    if (run(environment + "notmuch new --quiet") != 0) {
        std::fprintf(stderr, "notmuch new failed\n");
        return 1;
    }
    std::printf("maildir written and indexed by notmuch in %.1f s\n", secondsSince(start));

    std::vector<std::string> queries;
    for (int index = 0; index < kQueries; ++index)
        queries.push_back(index % 2 ? vocabulary.searched()
                                    : vocabulary.searched() + " " + vocabulary.searched());

    std::vector<double> ours;
    size_t found = 0;
    {
        MailStore store(path, key);
        store.searchMessagesMatching(queries[0], std::nullopt, kLimit); // warm the cache
        for (const std::string& query : queries) {
            const auto begin = std::chrono::steady_clock::now();
            found += store.searchMessagesMatching(query, std::nullopt, kLimit).size();
            ours.push_back(secondsSince(begin) * 1000);
        }
    }
    std::vector<double> theirs;
    run(environment + "notmuch search --limit=300 --output=messages " + queries[0] + " > /dev/null");
    for (const std::string& query : queries) {
        const auto begin = std::chrono::steady_clock::now();
        // The words are generated here (letters and digits only), so they pass through the shell as they are.
        run(environment + "notmuch search --limit=300 --output=messages " + query + " > /dev/null");
        theirs.push_back(secondsSince(begin) * 1000);
    }

    const double oursMedian = median(ours);
    const double theirsMedian = median(theirs);
    std::printf("%d searches (%zu rows found): store median %.2f ms, notmuch search median %.2f ms, "
                "ratio store/notmuch %.2f\n",
                kQueries, found, oursMedian, theirsMedian, oursMedian / theirsMedian);
    std::filesystem::remove_all(folder);
    return 0;
}
