// Search over messages of 2-5 KB (100,000 by default) by MailStore::searchMessagesMatching and by notmuch's
// library in the same process, on the same mail written as a maildir: 102 queries (common, mid, rare and
// unique words, two words, from: a word, from: a full address, a word repeated 50 times, 50 one-letter
// prefixes, three and ten common words, from: a word with a common or a mid word), the ids and headers of
// the first 300 results each. The store is filled the way the app fills it: headers by saveMessages, then
// every body through the sync engine's body prefetch from a scripted server. Prints the index build time and
// the bytes written to storage (write_bytes) of both, the per-category medians and the median and p95 ratios,
// each beside its goal. Run by hand: search_bench [messages [folder [category [rounds [cold]]]]]. Needs
// notmuch on the PATH. Works in a temporary folder, or in `folder`, which is kept: a folder that already
// holds both indexes of the same size is searched without building them again. A category runs only its
// queries, each `rounds` times (1); "cold" opens the store anew before each timed search, which is then the
// first of the store, its page cache empty (the system's file cache stays).
#include "process_figures.h"
#include "store/mail_store.h"
#include "store/search_too_broad_error.h"
#include "sync/account_syncer.h"
#include "sync/fake_imap_session.h"

#include <notmuch.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tolvex;
using tolvex::bench::bytesWritten;
using tolvex::bench::processSeconds;

namespace {

// Both sides stop at this many rows, so a query matching more than 300 messages still compares
// equal counts when each side reaches the limit.
constexpr std::int64_t kLimit = 300;

// Uses the steady clock, so a change of the system time during a long build cannot distort a
// duration.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * q))];
}

// Sums the lengths of the regular files at every depth, so files a database keeps beside its main
// one count as well. Directories add nothing.
std::int64_t folderBytes(const std::filesystem::path& folder) {
    std::int64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            total += std::int64_t(entry.file_size());
    return total;
}

// Words of two or three syllables, drawn with a Zipf-like skew: rank r is drawn about 1/r as often.
class Vocabulary {
public:
    // Keeps a reference to the caller's generator, which must outlive this object. Building the
    // list and every later draw advance that same generator, so the order of calls decides all the
    // data that follows.
    explicit Vocabulary(std::mt19937& random) : random_(random) {
        // The modulus 20 in the loop below has to equal the number of syllables here. The first
        // letters also feed the one-letter queries in main, which rely on words starting with
        // them.
        static const char* syllables[] = {"ka",  "lo", "mi",  "ren", "sto", "vel", "qua", "dor", "pin", "sel",
                                          "tra", "bu", "nex", "or",  "fal", "gri", "hum", "zo",  "wes", "ly"};
        for (int index = 0; index < 20000; ++index) {
            std::string word;
            // Even ranks get two syllables, odd ranks three.
            const int count = 2 + index % 2;
            for (int part = 0; part < count; ++part)
                word += syllables[random_() % 20];
            // The rank is appended as digits. Syllables hold no digits, so two ranks with the same
            // syllables still give different words.
            words_.push_back(word + std::to_string(index));
        }
    }
    // Raises the word count to a random power u from 0 up to 1, then subtracts one for a
    // zero-based rank. With 20000 words, u = 0 gives 1 and so rank 0, and u = 0.5 gives 141.4 and
    // so rank 140: about half of the draws fall on the first 141 words. Rank 0 alone gets ln 2 /
    // ln 20000, about 7 percent.
    const std::string& any() {
        const double u = std::uniform_real_distribution<double>(0, 1)(random_);
        return words_[std::min(words_.size() - 1, size_t(std::pow(double(words_.size()), u)) - 1)];
    }
    // Looks a word up without drawing, so it leaves the generator where it was. The index is not
    // checked and must be below 20000.
    const std::string& rank(size_t index) const { return words_[index]; }
    // Joins independent draws with single spaces, so a frequent word can occur several times in
    // one text. Zero words give an empty string.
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

// One search in two spellings: ours goes to the store, theirs is the same request in notmuch's
// query syntax. The category groups the times in the report and is what the command line filter
// compares.
struct Query {
    std::string category, ours, theirs;
};

} // namespace

int main(int argc, char** argv) {
    // Must be at least 1, since the queries below take remainders by it and pick a sender from the
    // list of mails. Text that is not a number becomes 0 through atoi.
    const int total = argc > 1 ? std::atoi(argv[1]) : 100000;
    // Decides both whether the marker file is written after a build and whether the folder
    // survives the run.
    const bool kept = argc > 2;
    const std::filesystem::path folder =
        kept ? std::filesystem::path(argv[2])
             : std::filesystem::temp_directory_path() / ("tolvex-search-bench-" + std::to_string(getpid()));
    const std::string only = argc > 3 ? argv[3] : "";
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
    const bool cold = argc > 5 && std::string(argv[5]) == "cold";
    // Written once both indexes are built: the key of the store and the number of messages.
    const std::filesystem::path builtFile = folder / "built";
    Bytes key;
    bool built = false;
    // Without the marker file the indexes count as not built and everything is created anew.
    if (std::ifstream stored(builtFile, std::ios::binary); stored) {
        int count = 0;
        std::string hex;
        stored >> count >> hex;
        // A marker for another message count is treated as no marker: the key in it is not
        // decoded, and the block below clears the folder and generates a new one.
        built = count == total;
        for (size_t index = 0; built && index + 1 < hex.size(); index += 2)
            key.push_back(std::uint8_t(std::stoi(hex.substr(index, 2), nullptr, 16)));
    }
    if (!built) {
        // The marker goes first, so a rebuild that is interrupted cannot leave it standing beside
        // half-built indexes. Only these four entries are removed; anything else in a folder given
        // by the user stays.
        for (const char* part : {"built", "store", "maildir", "notmuch-config"})
            std::filesystem::remove_all(folder / part);
        key = MailStore::generateKey();
    }
    std::filesystem::create_directories(folder / "store");
    // The three subfolders that make a directory a maildir.
    for (const char* part : {"cur", "new", "tmp"})
        std::filesystem::create_directories(folder / "maildir" / part);
    const std::string path = (folder / "store" / "mail.sqlite").string();
    const std::string config = (folder / "notmuch-config").string();

    // The fixed seed makes a later run generate the same mails and queries, which is what lets
    // kept indexes be searched again. Adding, removing or reordering a draw changes everything
    // after it, and folders built earlier then no longer fit the queries.
    std::mt19937 random(7);
    Vocabulary vocabulary(random);
    struct Mail {
        std::string subject, fromName, fromAddress, body;
        std::int64_t date;
    };
    std::vector<Mail> mails;
    // Runs even when the indexes are kept: the queries need the senders, and the generator must
    // stand at the same point before the first query is drawn.
    for (int index = 0; index < total; ++index) {
        // Between 300 and 699 words.
        std::string body = vocabulary.text(300 + int(random() % 400));
        // The closing x ends the number. Without it the prefix query for uniq5 would also find
        // uniq50 and uniq512, while uniq5x fits one message.
        body += " uniq" + std::to_string(index) + "x"; // one word found in this message only
        // Name and address are separate draws from ranks 200 to 2199, so with 100,000 messages
        // each of these words is expected about 50 times as a name and 50 times in an address.
        // Dates lie 600 seconds apart, so no two messages tie when sorted newest first and the
        // first 300 are well defined.
        mails.push_back({vocabulary.text(5), vocabulary.rank(200 + random() % 2000),
                         vocabulary.rank(200 + random() % 2000) + "@example.org", std::move(body),
                         1'600'000'000 + std::int64_t(index) * 600});
    }

    if (!built) {
        // Time and bytes are both read before the store is opened. The span also covers composing
        // the raw messages and handing them to the scripted server.
        std::int64_t bytesBefore = bytesWritten();
        auto start = std::chrono::steady_clock::now();
        {
            auto store = std::make_shared<MailStore>(path, key);
            auto server = std::make_unique<test::FakeIMAPSession>();
            server->addFolder({"INBOX", FolderRole::inbox, true}, 1);
            // Headers are saved in batches of 1000; the last batch is cut at the total, so 2500
            // messages make batches of 1000, 1000 and 500.
            for (int first = 0; first < total; first += 1000) {
                std::vector<StoredMessage> batch;
                for (int index = first; index < std::min(total, first + 1000); ++index) {
                    const Mail& mail = mails[size_t(index)];
                    // The number index + 1 given here is also the uid on the scripted server, so
                    // the store's row and the server's message belong together. It starts at 1
                    // because IMAP has no uid 0.
                    batch.emplace_back(std::nullopt, "bench", "INBOX", index + 1,
                                       "<m" + std::to_string(index) + "@bench>", mail.subject, mail.fromName,
                                       mail.fromAddress, Timestamp(std::chrono::seconds(mail.date)),
                                       mail.body.substr(0, 200), false, false, false, 1000, std::nullopt,
                                       std::nullopt);
                    RemoteHeader header;
                    header.uid = std::uint32_t(index + 1);
                    header.subject = mail.subject;
                    // Lines end in CRLF and an empty line divides headers from body, as mail on
                    // the wire requires. The body is the same text that the maildir file gets
                    // later.
                    const std::string raw =
                        "From: " + mail.fromName + " <" + mail.fromAddress + ">\r\nSubject: " + mail.subject +
                        "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
                        mail.body + "\r\n";
                    server->addMessage("INBOX", header, Bytes(raw.begin(), raw.end()));
                }
                store->saveMessages(batch);
            }
            // The server is moved into the syncer, so all messages have to be added before this
            // point.
            const auto syncer = std::make_shared<AccountSyncer>(
                "bench", store, std::move(server), MailHTMLPipeline::standard(), total, nullptr, false);
            const int stored = syncer->prefetchNewestBodies("INBOX", total, 1'000'000);
            // A shortfall is only reported and the run goes on. Words found only in the absent
            // bodies would then show up later as differing result counts.
            if (stored != total)
                std::fprintf(stderr, "stored %d of %d bodies\n", stored, total);
        }
        // Read after the block above has released its store and syncer, so that work done while
        // they close is part of the figures.
        const double oursBuild = secondsSince(start);
        const std::int64_t oursWritten = bytesWritten() - bytesBefore;
        const std::int64_t oursSize = folderBytes(folder / "store");

        for (int index = 0; index < total; ++index) {
            const Mail& mail = mails[size_t(index)];
            // The suffix ":2,S" is the maildir notation for a message that has been seen, which
            // belongs in cur.
            std::ofstream out(folder / "maildir" / "cur" / ("m" + std::to_string(index) + ":2,S"));
            char date[64];
            const std::time_t seconds = mail.date;
            // Formatted from UTC, which is what the fixed +0000 states. The date is the same value
            // the store got, so both sides sort the messages alike.
            std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&seconds));
            out << "From: " << mail.fromName << " <" << mail.fromAddress
                << ">\nTo: me@example.org\nSubject: " << mail.subject << "\nDate: " << date
                << "\nMessage-ID: <m" << index
                << "@bench>\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n"
                << mail.body << "\n";
        }
        // Only the senders are used from here on; the bodies would stay in memory beside notmuch's indexing.
        for (Mail& mail : mails)
            std::string().swap(mail.body);
        // No tags are put on new mail and no tag is excluded from searches, so notmuch's results
        // depend on the query text alone. With flag synchronization off, the S in the file names
        // is not turned into tags.
        std::ofstream(config) << "[database]\npath=" << (folder / "maildir").string()
                              << "\n[user]\nname=Bench\nprimary_email=me@example.org\n[new]\ntags=\n"
                                 "[search]\nexclude_tags=\n[maildir]\nsynchronize_flags=false\n";
        // Taken again after the maildir and the configuration are written, so that producing the
        // mail files is not charged to notmuch's index.
        bytesBefore = bytesWritten();
        start = std::chrono::steady_clock::now();
        // The configuration is passed through the environment of this one command, so a notmuch
        // setup of the user is neither read nor changed.
        if (std::system(("NOTMUCH_CONFIG='" + config + "' notmuch new --quiet").c_str()) != 0) {
            std::fprintf(stderr, "notmuch new failed\n");
            return 1;
        }
        const double theirsBuild = secondsSince(start);
        const std::int64_t theirsWritten = bytesWritten() - bytesBefore;
        // Only notmuch's database folder is measured; the mail files beside it are left out.
        const std::int64_t theirsSize = folderBytes(folder / "maildir" / ".notmuch");
        std::printf("%d messages. index build: store %.1f s, notmuch new %.1f s, ratio %.2f\n", total,
                    oursBuild, theirsBuild, oursBuild / theirsBuild);
        // The factor is bytes written divided by final size: 900 MB written for a database of 300
        // MB prints 3.00x.
        std::printf(
            "bytes written / database size: store %.0f MB / %.0f MB (%.2fx, goal: at most 3x), notmuch "
            "%.0f MB / %.0f MB (%.2fx)\n",
            double(oursWritten) / 1e6, double(oursSize) / 1e6, double(oursWritten) / double(oursSize),
            double(theirsWritten) / 1e6, double(theirsSize) / 1e6,
            double(theirsWritten) / double(theirsSize));
        if (kept) {
            // Comes last, once both builds have succeeded, because a later run takes the file as
            // proof that they are complete. It also holds the key, without which that run could
            // not open the store.
            std::ofstream marker(builtFile, std::ios::binary);
            marker << total << " ";
            for (const std::uint8_t byte : key) {
                char digits[3];
                // Two digits for each byte, with a leading zero where needed, since the reader
                // above takes the text in pairs: 10 becomes "0a". The third character is the
                // terminator.
                std::snprintf(digits, sizeof digits, "%02x", byte);
                marker << digits;
            }
            marker << "\n";
        }
    } else {
        std::printf("%d messages, both indexes kept in %s\n", total, folder.c_str());
    }

    // Ranks 0-19 are in most messages, 100-299 in a few percent, 5000+ in a few hundred.
    std::vector<Query> queries;
    // Draws a rank from first up to but not including first + span, so word(100, 200) gives ranks
    // 100 to 299. Each call advances the shared generator.
    const auto word = [&](size_t first, size_t span) { return vocabulary.rank(first + random() % span); };
    for (int index = 0; index < 10; ++index) {
        const std::string common = word(0, 20), mid = word(100, 200), rare = word(5000, 10000);
        const std::string unique = "uniq" + std::to_string(random() % unsigned(total)) + "x";
        const std::string first = word(20, 300), second = word(20, 300);
        // The star makes notmuch match beginnings of words, to agree with the store, which gets
        // the bare word.
        queries.push_back({"common", common, common + "*"});
        queries.push_back({"mid", mid, mid + "*"});
        queries.push_back({"rare", rare, rare + "*"});
        queries.push_back({"unique", unique, unique + "*"});
        queries.push_back({"two words", first + " " + second, first + "* and " + second + "*"});
        const std::string sender = vocabulary.rank(200 + random() % 2000);
        queries.push_back({"from", "from:" + sender, "from:" + sender});
        // Taken from a generated mail, so the address is certain to occur.
        const std::string address = mails[random() % mails.size()].fromAddress;
        queries.push_back({"from addr", "from:" + address, "from:" + address});
    }
    // Repeated words, several common words together, a sender with a word, and one-letter prefixes.
    const auto both = [](const std::vector<std::string>& words) {
        std::pair<std::string, std::string> result;
        for (const std::string& one : words) {
            result.first += (result.first.empty() ? "" : " ") + one;
            result.second += (result.second.empty() ? "" : " and ") + one + "*";
        }
        return result;
    };
    for (int index = 0; index < 5; ++index) {
        // The word is drawn once and then copied 50 times, which makes this the repeated query and
        // not one of 50 different words.
        std::vector<std::string> fifty(50, word(0, 20)), three, ten, letters;
        // The draws are independent, so the same word can come up twice among the three.
        for (int count = 0; count < 3; ++count)
            three.push_back(word(0, 20));
        // Fixed ranks 0 to 9, so this query is the same in all five passes.
        for (size_t rank = 0; rank < 10; ++rank)
            ten.push_back(vocabulary.rank(rank));
        // The 18 different first letters of the syllables, so each letter is the beginning of some
        // vocabulary words. Fifty positions run through the list twice and 14 letters further; the
        // pass number shifts the starting letter.
        static const std::string initials = "klmrsvqdptbnofghzw";
        for (size_t count = 0; count < 50; ++count)
            letters.push_back(std::string(1, initials[(count + size_t(index)) % initials.size()]));
        const auto [repeatedOurs, repeatedTheirs] = both(fifty);
        queries.push_back({"repeated", repeatedOurs, repeatedTheirs});
        const auto [lettersOurs, lettersTheirs] = both(letters);
        queries.push_back({"50 letters", lettersOurs, lettersTheirs});
        const auto [threeOurs, threeTheirs] = both(three);
        queries.push_back({"3 common", threeOurs, threeTheirs});
        const auto [tenOurs, tenTheirs] = both(ten);
        queries.push_back({"10 common", tenOurs, tenTheirs});
        const std::string sender = vocabulary.rank(200 + random() % 2000);
        for (const std::string& with : {word(0, 20), word(100, 200)})
            queries.push_back(
                {"from+word", "from:" + sender + " " + with, "from:" + sender + " and " + with + "*"});
    }
    queries.push_back({"common", vocabulary.rank(0), vocabulary.rank(0) + "*"});
    queries.push_back({"two words", vocabulary.rank(1) + " " + vocabulary.rank(2),
                       vocabulary.rank(1) + "* and " + vocabulary.rank(2) + "*"});
    // Filters after all queries are drawn, so a category gets the same queries alone as in a full
    // run. Repeats of a query follow one another directly. With an empty category the list stays
    // whole and the number of rounds has no effect.
    if (!only.empty()) {
        std::vector<Query> chosen;
        for (const Query& query : queries)
            if (query.category == only)
                for (int round = 0; round < rounds; ++round)
                    chosen.push_back(query);
        queries = std::move(chosen);
    }

    std::map<std::string, std::vector<double>> oursByCategory, theirsByCategory;
    std::vector<double> ours, theirs, ratios;
    size_t oursFound = 0, theirsFound = 0, countsDiffering = 0, refused = 0;
    {
        // Held by pointer so that a cold run can close and reopen it. The search lambda below
        // captures the pointer by reference and so uses the current store.
        auto storeHandle = std::make_unique<MailStore>(path, key);
        notmuch_database_t* database = nullptr;
        char* message = nullptr;
        if (notmuch_database_open_with_config((folder / "maildir").c_str(), NOTMUCH_DATABASE_MODE_READ_ONLY,
                                              config.c_str(), nullptr, &database,
                                              &message) != NOTMUCH_STATUS_SUCCESS) {
            std::fprintf(stderr, "notmuch cannot open its database: %s\n", message ? message : "");
            return 1;
        }
        const auto notmuchSearch = [&](const std::string& text) {
            notmuch_query_t* query = notmuch_query_create(database, text.c_str());
            notmuch_query_set_sort(query, NOTMUCH_SORT_NEWEST_FIRST);
            notmuch_messages_t* messages = nullptr;
            size_t count = 0;
            if (notmuch_query_search_messages(query, &messages) == NOTMUCH_STATUS_SUCCESS) {
                std::string headers;
                // Walks at most 300 results and reads id, subject and sender of each, because
                // notmuch hands out messages one at a time and a bare search would not fetch what
                // the store returns in its rows. Each message is freed at once instead of piling
                // up until the query is destroyed.
                for (; count < size_t(kLimit) && notmuch_messages_valid(messages);
                     notmuch_messages_move_to_next(messages), ++count) {
                    notmuch_message_t* found = notmuch_messages_get(messages);
                    headers = notmuch_message_get_message_id(found);
                    headers += notmuch_message_get_header(found, "subject");
                    headers += notmuch_message_get_header(found, "from");
                    notmuch_message_destroy(found);
                }
            }
            notmuch_query_destroy(query);
            return count;
        };
        // The rows found, or none when the search was refused as too broad.
        const auto ourSearch = [&](const std::string& text) -> std::optional<size_t> {
            try {
                return storeHandle->searchMessagesMatching(text, std::nullopt, kLimit).size();
            } catch (const SearchTooBroadError&) {
                return std::nullopt;
            }
        };
        for (const Query& query : queries) { // warm both caches
            ourSearch(query.ours);
            notmuchSearch(query.theirs);
        }
        for (const Query& query : queries) {
            if (cold) {
                // The old store is closed before the new one is opened; a plain assignment would
                // construct the second while the first was still open. Both happen before the
                // clock starts.
                storeHandle.reset();
                storeHandle = std::make_unique<MailStore>(path, key);
            }
            auto begin = std::chrono::steady_clock::now();
            const std::optional<size_t> found = ourSearch(query.ours);
            const double oursTime = secondsSince(begin) * 1000;
            // The time of a refused search still enters the medians and percentiles, and its row
            // count enters as 0.
            if (!found) {
                ++refused;
                std::printf("refused as too broad in %.1f ms: %s\n", oursTime,
                            query.ours.substr(0, 60).c_str());
            }
            const size_t oursCount = found.value_or(0);
            // Restarted here so that printing a refusal is not charged to notmuch.
            begin = std::chrono::steady_clock::now();
            const size_t theirsCount = notmuchSearch(query.theirs);
            oursFound += oursCount;
            theirsFound += theirsCount;
            // A refused search is left out of this check, since it has no result count to compare.
            if (found && oursCount != theirsCount) {
                ++countsDiffering;
                std::printf("differs: %s: store %zu, notmuch %zu\n", query.ours.c_str(), oursCount,
                            theirsCount);
            }
            const double theirsTime = secondsSince(begin) * 1000;
            ours.push_back(oursTime);
            theirs.push_back(theirsTime);
            oursByCategory[query.category].push_back(oursTime);
            theirsByCategory[query.category].push_back(theirsTime);
        }
        notmuch_database_destroy(database);
    }

    std::printf("\n%-10s %12s %12s %7s %14s\n", "category", "store ms", "notmuch ms", "ratio",
                "store worst ms");
    for (const auto& [category, times] : oursByCategory) {
        // Both maps are filled together for every query, so the category is present in each and
        // has at least one time.
        const double mine = quantile(times, 0.5), yours = quantile(theirsByCategory[category], 0.5);
        // The prefix test takes in "from", "from addr" and "from+word".
        const bool atMostTheirs = category.starts_with("from") || category == "3 common" ||
                                  category == "10 common" || category == "repeated";
        std::printf("%-10s %12.2f %12.2f %7.2f %14.2f%s\n", category.c_str(), mine, yours, mine / yours,
                    quantile(times, 1.0), atMostTheirs ? " (goal: at most 1.00)" : "");
    }
    std::printf("searches refused as too broad: %zu (goal: each within 1 s)\n", refused);
    // A first-300 set that differs from notmuch's: both sort newest first, so the sets should agree.
    std::printf("queries whose result count differs from notmuch's: %zu (goal: 0)\n", countsDiffering);
    std::printf("\n%zu searches (rows found: store %zu, notmuch %zu)\n", queries.size(), oursFound,
                theirsFound);
    std::printf("median: store %.2f ms, notmuch %.2f ms, ratio %.2f (goal: at most 0.57)\n",
                quantile(ours, 0.5), quantile(theirs, 0.5), quantile(ours, 0.5) / quantile(theirs, 0.5));
    std::printf("p95:    store %.2f ms, notmuch %.2f ms, ratio %.2f (goal: at most 0.66)\n",
                quantile(ours, 0.95), quantile(theirs, 0.95), quantile(ours, 0.95) / quantile(theirs, 0.95));
    // A folder named on the command line stays for the next run; the temporary one, named after
    // the process id, is removed with both indexes.
    if (!kept)
        std::filesystem::remove_all(folder);
    return 0;
}
