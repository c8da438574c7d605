// One keystroke of the search palette on a store of 100,000 messages in 5 accounts (a fifth of them with
// a fetched body, 500 contacts): the draft's quick results (the model's local search, 6 rows) and the
// filter row's address suggestions (6 asked, 3 shown), both on the main thread. Drafts "i", "in", "inv"
// and "from:a", 100 keystrokes each. Aims: median at most 16 ms, p95 at most 50 ms. Prints both for every
// draft and for all together. Run by hand: search_palette_bench [messages]; with SEARCH_PALETTE_BENCH_PARTS
// set it first times the parts of a keystroke.
#include "app/app_model.h"
#include "gui/logic/search_filters.h"
#include "gui/logic/search_palette.h"
#include "platform/async/manual_run_loop.h"
#include "platform/user_defaults.h"
#include "store/codec/encrypted_connection.h"
#include "store/mail_store.h"
#include "store/records/contact_address.h"
#include "store/sql/database_queue.h"
#include "store/sql/stored_value.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tolvex;

namespace {

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(static_cast<double>(values.size()) * q))];
}

// Frequent words of mail; a few begin with "i" and fewer with "inv", as in real mail.
const std::vector<std::string> commonWords = {
    "the",      "to",       "and",    "of",       "a",         "in",       "is",         "it",
    "for",      "you",      "on",     "with",     "this",      "your",     "be",         "are",
    "we",       "at",       "from",   "have",     "will",      "can",      "our",        "by",
    "not",      "all",      "new",    "more",     "about",     "please",   "thanks",     "meeting",
    "report",   "project",  "team",   "weekly",   "order",     "shipping", "account",    "payment",
    "receipt",  "travel",   "photos", "dinner",   "plans",     "review",   "draft",      "budget",
    "question", "summary",  "notes",  "schedule", "welcome",   "security", "alert",      "offer",
    "sale",     "ticket",   "update", "friday",   "monday",    "call",     "week",       "time",
    "today",    "tomorrow", "price",  "service",  "customer",  "delivery", "news",       "event",
    "info",     "item",     "ideas",  "internal", "interview", "invoice",  "invitation", "if"};
const std::vector<std::string> firstNames = {"Anna", "Ivan", "Ines", "Igor", "Maria", "Tom", "Lena",  "Omar",
                                             "Sara", "Noah", "Iris", "Hugo", "Aiko",  "Ben", "Chloe", "Dev"};
const std::vector<std::string> lastNames = {"Berg",   "Ito",    "Ibarra", "Martin",  "Sato",
                                            "Nilsen", "Okafor", "Rossi",  "Ivanova", "Keller",
                                            "Lopez",  "Ng",     "Amari",  "Dubois"};

// Builds its text from the caller's generator alone, so a fixed seed gives the same words on every
// run. Of the 80 common words, 11 begin with "i", 6 with "in" and 2 with "inv"; the rarer ones run
// from w0 to w19999 and match none of these drafts. A count of 0 gives an empty string.
std::string words(std::mt19937& random, int count) {
    std::string text;
    for (int index = 0; index < count; ++index) {
        if (index > 0) {
            text += ' ';
        }
        // Three quarters common words, the rest drawn from many rarer ones.
        text += random() % 4 != 0 ? commonWords[random() % commonWords.size()]
                                  : "w" + std::to_string(random() % 20000);
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    const int total = argc > 1 ? std::atoi(argv[1]) : 100'000;
    constexpr int accountCount = 5;
    // The process id in the name keeps two runs at the same time out of each other's database.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("search-palette-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "mail.sqlite").string();
    // Every later opening of this database, by a store or by a raw queue, has to use this same
    // key.
    const Bytes key = MailStore::generateKey();
    {
        // Lives only in this block, so this reference is dropped before the bodies are inserted
        // and the measured store is opened.
        auto store = std::make_shared<MailStore>(path, key);
        std::mt19937 random(11);
        const Timestamp now = currentTimestamp();
        // Whole-number division: 100,000 messages make 20,000 for each account.
        const int perAccount = total / accountCount;
        for (int account = 0; account < accountCount; ++account) {
            const std::string email = "user" + std::to_string(account) + "@example.com";
            StoredFolder inbox;
            inbox.accountID = email;
            inbox.name = "INBOX";
            inbox.role = "inbox";
            store->saveFolders({inbox});
            std::vector<StoredMessage> rows;
            for (int n = 1; n <= perAccount; ++n) {
                StoredMessage row;
                row.accountID = email;
                row.mailbox = "INBOX";
                row.uid = n;
                row.messageID = "<m" + std::to_string(n) + "." + std::to_string(account) + "@example.org>";
                row.subject = words(random, 3 + static_cast<int>(random() % 5));
                const std::string& first = firstNames[random() % firstNames.size()];
                const std::string& last = lastNames[random() % lastNames.size()];
                // With 16 first names, 14 last names and 150 domains there are up to 33,600
                // different senders, which gives the address suggestions a wide set to choose
                // from.
                const std::string domain = "d" + std::to_string(random() % 150) + ".example";
                row.fromName = first + " " + last;
                row.fromAddress = first + "." + last + "@" + domain;
                std::transform(row.fromAddress.begin(), row.fromAddress.end(), row.fromAddress.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                // The highest uid is the newest, dated now, and each lower one is five minutes
                // older. With 20,000 messages, uid 1 lies 99,995 minutes back, about 69 days.
                row.date = now - std::chrono::minutes((perAccount - n) * 5);
                row.seen = n % 3 != 0;
                row.snippet = words(random, 25);
                row.category = random() % 3 == 0 ? MailCategory::updates : MailCategory::primary;
                rows.push_back(std::move(row));
                // Saving in batches keeps at most 5,000 rows in memory at a time.
                if (rows.size() == 5000) {
                    store->saveMessages(rows);
                    rows.clear();
                }
            }
            // Stores what is left after the last full batch. With 20,000 rows the loop has already
            // saved four batches, so this call gets an empty vector.
            store->saveMessages(rows);
        }
        std::vector<ContactAddress> contacts;
        for (int index = 0; index < 500; ++index) {
            const std::string& first = firstNames[static_cast<std::size_t>(index) % firstNames.size()];
            // The last name moves on once per full pass over the 16 first names: 0 is Anna Berg,
            // 16 is Anna Ito. After 16 * 14 = 224 contacts the names repeat, but the number in the
            // address keeps each contact distinct.
            const std::string& last = lastNames[static_cast<std::size_t>(index / 16) % lastNames.size()];
            contacts.push_back({first + " " + last, "contact" + std::to_string(index) + "@c.example"});
        }
        store->recordContacts(contacts);
    }
    {
        // Fetched bodies for every fifth message, with their search text.
        DatabaseQueue bodies(EncryptedConnection::open(path, key));
        std::mt19937 random(13);
        bodies.write([&](SQLConnection& db) {
            // Prepared once and bound again for each row, which spares parsing the SQL 20,000
            // times.
            SQLStatement insert =
                db.prepare("INSERT INTO message_body (messageRowID, raw, text, trackersRemoved, "
                           "remoteBlocked, attachmentNames, fetchedAt, searchText) "
                           "VALUES (?, x'', ?, 0, 0, '', '2024-01-01 00:00:00.000', ?)");
            // Visits ids 1, 6, 11 and so on without asking the store, so it counts on the fresh
            // database numbering its messages from 1.
            for (std::int64_t id = 1; id <= total; id += 5) {
                const std::string text = words(random, 300);
                // The same 300 words serve as body text and search text. About 5.6 of them begin
                // with "inv" on average (300 * 3/4 * 2/80), so nearly every fetched body matches
                // even the longest of the plain drafts.
                insert.bind(id, text, text).execute();
            }
        });
    }

    auto store = std::make_shared<MailStore>(path, key);
    ManualRunLoop loop;
    UserDefaults defaults(folder / "settings.json");
    AppModel::Environment environment;
    // The environment holds plain pointers, so the loop and the defaults must outlive the model.
    // Declaring them first ensures that, as locals are destroyed in reverse order.
    environment.loop = &loop;
    environment.defaults = &defaults;
    environment.dataFolder = folder;
    const auto model = AppModel::make(environment);
    // The model and the suggestion lookup share this one store, so both halves of a keystroke read
    // the same data.
    model->store = store;

    // The callback holds a reference to the model, so the palette must not be used after the model
    // is gone.
    SearchPalette palette(
        [&model](const std::string& text, std::size_t limit) { return model->searchLocal(text, limit); });
    const SearchFilters::AddressLookup lookup =
        [&store](const std::string& query, const std::vector<std::string>& excluded, std::int64_t limit) {
            return store->suggestAddresses(query, excluded, limit);
        };

    // Only the variable's presence counts; even an empty value turns this section on.
    if (std::getenv("SEARCH_PALETTE_BENCH_PARTS")) {
        // Where a keystroke's time goes: the local search, the suggestions, and the two full-text
        // prefix queries under the search.
        DatabaseQueue raw(EncryptedConnection::open(path, key));
        // Runs the callable once and returns its wall time. The steady clock is not moved by
        // changes to the system time.
        const auto milliseconds = [](const auto& body) {
            const auto start = std::chrono::steady_clock::now();
            body();
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        };
        // The list holds char pointers; each pass makes a std::string from one, which draft + "*"
        // below needs.
        for (const std::string draft : {"i", "in", "inv"}) {
            std::vector<double> local;
            std::vector<double> suggested;
            std::vector<double> messageIndex;
            std::vector<double> bodyIndex;
            std::size_t messageHits = 0;
            std::size_t bodyHits = 0;
            for (int run = 0; run < 20; ++run) {
                local.push_back(milliseconds([&] { (void)model->searchLocal(draft, 6); }));
                suggested.push_back(milliseconds([&] { (void)store->suggestAddresses(draft, {}, 6); }));
                raw.read([&](SQLConnection& db) {
                    // The trailing star asks for a prefix match: "inv*" finds invoice and
                    // invitation. The pattern is built outside the timed calls.
                    const std::vector<StoredValue> pattern = {StoredValue::of(draft + "*")};
                    messageIndex.push_back(milliseconds([&] {
                        // Fetches every matching rowid, with no limit, so the time grows with the
                        // hit count, unlike the searches above that ask for 6.
                        messageHits = db.fetchAllWithValues<std::int64_t>(
                                            "SELECT rowid FROM message_ft WHERE message_ft MATCH ?", pattern)
                                          .size();
                    }));
                    bodyIndex.push_back(milliseconds([&] {
                        bodyHits = db.fetchAllWithValues<std::int64_t>(
                                         "SELECT rowid FROM body_ft WHERE body_ft MATCH ?", pattern)
                                       .size();
                    }));
                });
            }
            std::printf("\"%s\" (medians): searchLocal %.2f ms, suggestAddresses %.2f ms, message_ft %.2f ms "
                        "(%zu hits), body_ft %.2f ms (%zu hits)\n",
                        draft.c_str(), quantile(local, 0.5), quantile(suggested, 0.5),
                        quantile(messageIndex, 0.5), messageHits, quantile(bodyIndex, 0.5), bodyHits);
        }
    }
    const std::vector<std::string> drafts = {"i", "in", "inv", "from:a"};
    // Pools the 400 single samples, so the final figures are quantiles over all keystrokes and not
    // averages of the four drafts' quantiles.
    std::vector<double> all;
    std::size_t shown = 0;
    std::printf("messages: %d in %d accounts\n", total, accountCount);
    for (const std::string& draft : drafts) {
        std::vector<double> times;
        for (int run = 0; run < 100; ++run) {
            // Clears the draft before the clock starts, so each run times the step from an empty
            // field to the draft and not the same draft set twice.
            palette.setDraft("");
            const auto start = std::chrono::steady_clock::now();
            palette.setDraft(draft);
            const std::vector<AddressSuggestion> suggestions = SearchFilters::suggestions(draft, lookup);
            // The clock stops before the rows are counted. The loop is never run in between, so
            // only work done inside the two calls is measured.
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            shown += palette.quick().size() + suggestions.size();
        }
        all.insert(all.end(), times.begin(), times.end());
        // The result count is that of the last run, while the times cover all 100.
        std::printf("keystroke \"%s\": %zu results, median %.2f ms, p95 %.2f ms\n", draft.c_str(),
                    palette.quick().size(), quantile(times, 0.5), quantile(times, 0.95));
    }
    std::printf("all keystrokes: median %.2f ms (aim <= 16 ms), p95 %.2f ms (aim <= 50 ms)\n",
                quantile(all, 0.5), quantile(all, 0.95));
    std::printf("(%zu rows shown in all)\n", shown);
    // The store is still open here; POSIX lets open files be unlinked, and their space is freed
    // once they are closed.
    std::filesystem::remove_all(folder);
    return 0;
}
