// Plain SQLite against the page codec on one workload: 50,000 inserted rows with an FTS5 index (in write
// transactions of 500, as a sync batch writes them), 1,000 full-text queries, 1,000 point reads. Prints
// the time of each phase for both and the ratio codec / plain: medians of several runs, each running the
// two sides in alternating small steps. Both sides use the same page size, page cache, journal mode,
// synchronous setting and no memory mapping.
//   codec_bench [--rows N] [--runs N] [--cache-kib N] [--dir PATH] [--only plain|codec]
//   (cache: SQLite's page cache in KiB, default 65536, the store's own setting; --only: one side, one run)
#include "store/codec/encrypted_connection.h"
#include "store/codec/page_codec.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Phases {
    double insert = 0;
    double search = 0;
    double read = 0;
    double total() const { return insert + search + read; }
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A fixed vocabulary of made-up words, drawn with a Zipf-like skew as real text is.
class TextMaker {
public:
    explicit TextMaker(unsigned seed) : random_(seed) {
        static const char* const syllables[] = {"ka",  "lo",  "mi",  "ter", "son", "va",  "qui",
                                                "bre", "dal", "nor", "pe",  "ru",  "sta", "xen",
                                                "gol", "fi",  "ham", "ul",  "zo",  "wen"};
        std::uniform_int_distribution<int> pick(0, 19);
        std::uniform_int_distribution<int> length(2, 4);
        for (int i = 0; i < 3000; ++i) {
            std::string word;
            for (int s = length(random_); s > 0; --s)
                word += syllables[pick(random_)];
            words_.push_back(word);
        }
    }
    const std::string& word() {
        const double u = std::uniform_real_distribution<double>(0, 1)(random_);
        return words_[static_cast<std::size_t>(u * u * static_cast<double>(words_.size() - 1))];
    }
    std::string words(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i)
                text += ' ';
            text += word();
        }
        return text;
    }
    std::mt19937& random() { return random_; }

private:
    std::mt19937 random_;
    std::vector<std::string> words_;
};

int cacheKiB = 64 * 1024;

std::unique_ptr<SQLite::Database> open(const std::filesystem::path& path, bool encrypted) {
    auto db = std::make_unique<SQLite::Database>(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                                 5000, encrypted ? tolvex::PageCodec::kVFSName : "");
    db->exec("PRAGMA foreign_keys = ON");
    db->exec("PRAGMA temp_store = MEMORY");
    if (encrypted) {
        db->exec("PRAGMA key = \"x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'\"");
        tolvex::PageCodec::configureConnection(db->getHandle());
    }
    // The codec's page size is SQLite's default; plain SQLite gets it spelled out, and memory mapping off
    // as the codec has it, so that only the encryption differs.
    if (!encrypted)
        db->exec("PRAGMA page_size = 4096");
    db->exec("PRAGMA mmap_size = 0");
    db->exec("SELECT * FROM sqlite_master LIMIT 1");
    db->exec("PRAGMA journal_mode = WAL");
    db->exec("PRAGMA synchronous = NORMAL");
    db->exec("PRAGMA cache_size = -" + std::to_string(cacheKiB));
    db->exec("PRAGMA wal_autocheckpoint = " +
             std::to_string(tolvex::EncryptedConnection::kAutoCheckpointPages));
    // The store's journal size limit: a log of that many pages, each with its frame header.
    db->exec(
        "PRAGMA journal_size_limit = " +
        std::to_string(32 + std::int64_t{tolvex::EncryptedConnection::kAutoCheckpointPages} * (4096 + 24)));
    return db;
}

// The settings that decide the I/O, as the connection reports them.
std::string settingsOf(SQLite::Database& db) {
    std::string text;
    for (const char* pragma : {"page_size", "journal_mode", "synchronous", "cache_size", "mmap_size",
                               "wal_autocheckpoint", "journal_size_limit"})
        text += std::string(text.empty() ? "" : ", ") + pragma + " " +
                db.execAndGet(std::string("PRAGMA ") + pragma).getString();
    return text;
}

// One database of the comparison: its connection, statements and text source (the same seed on both
// sides, so both hold the same rows and answer the same queries), and the time it spent in each phase.
class Side {
public:
    Side(const std::filesystem::path& dir, bool encrypted, int rows) : rows_(rows), text_(42) {
        const auto path = dir / (encrypted ? "codec.sqlite" : "plain.sqlite");
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path.string() + suffix);
        db_ = open(path, encrypted);
        db_->exec("CREATE TABLE message(id INTEGER PRIMARY KEY, sender TEXT NOT NULL, subject TEXT NOT NULL,"
                  " body TEXT NOT NULL)");
        db_->exec("CREATE VIRTUAL TABLE message_search USING fts5(subject, body, content='message', "
                  "content_rowid='id')");
        db_->exec("CREATE TRIGGER message_ai AFTER INSERT ON message BEGIN INSERT INTO message_search(rowid, "
                  "subject, body) VALUES (new.id, new.subject, new.body); END");
        insert_ = std::make_unique<SQLite::Statement>(
            *db_, "INSERT INTO message(sender, subject, body) VALUES (?, ?, ?)");
        search_ = std::make_unique<SQLite::Statement>(
            *db_, "SELECT m.id, m.subject FROM message_search JOIN message m ON m.id = message_search.rowid "
                  "WHERE message_search MATCH ? LIMIT 50");
        point_ = std::make_unique<SQLite::Statement>(
            *db_, "SELECT sender, subject, body FROM message WHERE id = ?");
    }

    // One write transaction of up to 500 rows; false when all rows are in.
    bool insertBatch() {
        if (inserted_ >= rows_)
            return false;
        const auto start = Clock::now();
        db_->exec("BEGIN IMMEDIATE TRANSACTION");
        for (int i = 0; i < 500 && inserted_ < rows_; ++i, ++inserted_) {
            insert_->bind(1, text_.word() + "@" + text_.word() + ".example");
            insert_->bind(2, text_.words(6));
            insert_->bind(3, text_.words(80));
            insert_->exec();
            insert_->reset();
        }
        db_->exec("COMMIT TRANSACTION");
        phases_.insert += secondsSince(start);
        return true;
    }

    void searchBatch(int count) {
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            search_->bind(1, text_.word() + " " + text_.word());
            while (search_->executeStep()) {
            }
            search_->reset();
        }
        phases_.search += secondsSince(start);
    }

    void readBatch(int count) {
        const auto start = Clock::now();
        std::uniform_int_distribution<int> id(1, rows_);
        for (int i = 0; i < count; ++i) {
            point_->bind(1, id(text_.random()));
            while (point_->executeStep()) {
            }
            point_->reset();
        }
        phases_.read += secondsSince(start);
    }

    const Phases& phases() const { return phases_; }
    std::string settings() { return settingsOf(*db_); }

private:
    int rows_;
    int inserted_ = 0;
    TextMaker text_;
    Phases phases_;
    std::unique_ptr<SQLite::Database> db_;
    std::unique_ptr<SQLite::Statement> insert_;
    std::unique_ptr<SQLite::Statement> search_;
    std::unique_ptr<SQLite::Statement> point_;
};

// Runs the workload on the given sides in small interleaved steps (a transaction, 50 queries, 100 reads),
// the first side changing at each step, so that a machine whose speed drifts weighs on all sides alike.
void runInterleaved(const std::vector<Side*>& sides) {
    std::size_t step = 0;
    const auto inTurn = [&sides, &step](auto work) {
        for (std::size_t i = 0; i < sides.size(); ++i)
            work(*sides[(step + i) % sides.size()]);
        ++step;
    };
    for (bool more = true; more;)
        inTurn([&more](Side& side) { more = side.insertBatch(); });
    for (int i = 0; i < 1000; i += 50)
        inTurn([](Side& side) { side.searchBatch(50); });
    for (int i = 0; i < 1000; i += 100)
        inTurn([](Side& side) { side.readBatch(100); });
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <class Field> double medianOf(const std::vector<Phases>& runs, Field field) {
    std::vector<double> values;
    for (const Phases& run : runs)
        values.push_back(field(run));
    return median(values);
}

} // namespace

int main(int argc, char** argv) {
    int rows = 50000;
    int runs = 3;
    std::string only;
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "tolvex-codec-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rows")
            rows = std::atoi(argv[i + 1]);
        else if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--cache-kib")
            cacheKiB = std::atoi(argv[i + 1]);
        else if (option == "--dir")
            dir = argv[i + 1];
        else if (option == "--only")
            only = argv[i + 1];
    }
    std::filesystem::create_directories(dir);
    tolvex::PageCodec::registerVFS();

    if (!only.empty()) {
        // One side alone, for a profiler or an outside timer.
        Side side(dir, only == "codec", rows);
        runInterleaved({&side});
        const Phases& run = side.phases();
        std::printf("%s: insert %.3f s, fts queries %.3f s, point reads %.3f s, total %.3f s\n", only.c_str(),
                    run.insert, run.search, run.read, run.total());
        std::filesystem::remove_all(dir);
        return 0;
    }

    std::vector<Phases> plain;
    std::vector<Phases> codec;
    std::vector<double> ratios;
    std::string plainSettings;
    std::string codecSettings;
    for (int run = 0; run < runs; ++run) {
        Side plainSide(dir, false, rows);
        Side codecSide(dir, true, rows);
        runInterleaved({&plainSide, &codecSide});
        plain.push_back(plainSide.phases());
        codec.push_back(codecSide.phases());
        ratios.push_back(codec.back().total() / plain.back().total());
        plainSettings = plainSide.settings();
        codecSettings = codecSide.settings();
    }
    std::printf(
        "workload: %d rows with FTS5 (500 per transaction), 1000 full-text queries, 1000 point reads\n",
        rows);
    std::printf("plain: %s\ncodec: %s\n", plainSettings.c_str(), codecSettings.c_str());
    std::printf("files in %s, medians of %d runs, each with the two sides interleaved\n\n", dir.c_str(),
                runs);
    std::printf("%-14s %10s %10s %8s\n", "phase", "plain s", "codec s", "ratio");
    const auto line = [&plain, &codec](const char* name, auto field) {
        const double a = medianOf(plain, field);
        const double b = medianOf(codec, field);
        std::printf("%-14s %10.3f %10.3f %8.2f\n", name, a, b, b / a);
    };
    line("insert", [](const Phases& p) { return p.insert; });
    line("fts queries", [](const Phases& p) { return p.search; });
    line("point reads", [](const Phases& p) { return p.read; });
    std::printf("%-14s %10.3f %10.3f %8.2f\n", "total",
                medianOf(plain, [](const Phases& p) { return p.total(); }),
                medianOf(codec, [](const Phases& p) { return p.total(); }), median(ratios));
    std::printf("\nratio of each run:");
    for (const double ratio : ratios)
        std::printf(" %.2f", ratio);
    std::printf("\n");
    std::filesystem::remove_all(dir);
    return 0;
}
