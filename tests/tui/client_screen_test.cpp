// The terminal client in tmux as a reader uses it: all of a large folder within reach, text pasted into
// the message being written, an HTML-only newsletter as readable text, a quiet screen while nothing
// changes, and an action's effect drawn at once.
#include "client_fixture.h"
#include "required_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;

std::string message(int n, const std::string& subject, const std::string& contentType = "text/plain",
                    const std::string& body = {}) {
    const std::string minute = (n % 60 < 10 ? "0" : "") + std::to_string(n % 60);
    return "From: Shop " + std::to_string(n) + " <shop" + std::to_string(n) +
           "@example.org>\r\nTo: alice@example.com\r\nSubject: " + subject + "\r\nDate: Mon, 2 Mar 2026 " +
           std::to_string(10 + n / 60) + ":" + minute + ":00 +0000\r\nMessage-ID: <m" + std::to_string(n) +
           "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: " + contentType + "; charset=utf-8\r\n\r\n" +
           (body.empty() ? "Body of message " + std::to_string(n) + "." : body) + "\r\n";
}

// The screen's rows that hold `text`.
std::vector<std::string> rowsWith(const std::string& screen, const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream lines(screen);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(text) != std::string::npos) {
            rows.push_back(line);
        }
    }
    return rows;
}

// The rows of the reader pane (or the compose screen in its place) of a 120-column screen with the list
// focused: what lies right of the list. Every character left of it takes one column.
std::vector<std::string> readerRows(const std::string& screen) {
    constexpr int readerColumn = 61;
    std::vector<std::string> rows;
    std::istringstream lines(screen);
    for (std::string line; std::getline(lines, line);) {
        int column = 0;
        std::size_t at = 0;
        while (at < line.size() && column < readerColumn) {
            at += 1;
            while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) {
                ++at;
            }
            ++column;
        }
        std::string part = line.substr(at);
        while (!part.empty() && part.back() == ' ') {
            part.pop_back();
        }
        rows.push_back(part);
    }
    return rows;
}

long countOf(const std::vector<std::string>& rows, const std::string& row) {
    return std::count(rows.begin(), rows.end(), row);
}

class ClientScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ClientFixture::peersPresent()) {
            TOLVEX_PEER_MISSING("tmux or gnome-keyring is missing");
        }
        client = std::make_unique<ClientFixture>();
    }

    void append(const std::vector<std::string>& messages) const {
        const CommandResult appended = client->appendToInbox(messages);
        ASSERT_EQ(appended.exitCode, 0) << appended.output;
    }

    // The client straight in the pane (the launcher execs the program), with more environment first.
    std::unique_ptr<TmuxSession> startClient(const std::string& before = {}) const {
        return client->start(before + " " + shellQuote(TOLVEX_PROGRAM), 120, 40);
    }

    std::unique_ptr<ClientFixture> client;
};

TEST_F(ClientScreen, TheEndOfTheListLoadsOlderMailUntilTheOldestMessage) {
    client->addDovecotAccount();
    std::vector<std::string> messages;
    for (int n = 1; n <= 500; ++n) {
        messages.push_back(message(n, n == 1 ? "The oldest message" : "Note " + std::to_string(n)));
    }
    append(messages);

    const auto pane = startClient();
    ASSERT_TRUE(pane->waitForText("Note 500", 60s)) << pane->screen();
    // Each "G" reaches the end of what is listed and asks for the next older page.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (pane->screen().find("The oldest message") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pane->sendKeys("G");
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_TRUE(pane->waitForText("The oldest message", 1s)) << pane->screen();
    EXPECT_TRUE(pane->waitForText("Body of message 1.", 30s)) << pane->screen();
}

TEST_F(ClientScreen, AfterARestartTheEndOfTheListStillReachesTheOldestStoredMessage) {
    client->addDovecotAccount();
    // A minute apart, from 1 March 2026 on.
    const auto dated = [](int n, const std::string& subject) {
        const auto two = [](int value) { return (value < 10 ? "0" : "") + std::to_string(value); };
        return "From: Shop " + std::to_string(n) + " <shop" + std::to_string(n) +
               "@example.org>\r\nTo: alice@example.com\r\nSubject: " + subject +
               "\r\nDate: " + std::to_string(1 + n / 1440) + " Mar 2026 " + two(n / 60 % 24) + ":" +
               two(n % 60) + ":00 +0000\r\nMessage-ID: <m" + std::to_string(n) +
               "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nBody "
               "of message " +
               std::to_string(n) + ".\r\n";
    };
    // Imported in one go: appending 5,000 one by one takes minutes.
    const std::filesystem::path source = client->root / "seed";
    for (const char* sub : {"cur", "new", "tmp"}) {
        std::filesystem::create_directories(source / sub);
    }
    for (int n = 1; n <= 5'000; ++n) {
        std::ofstream(source / "new" / (std::to_string(n) + ".eml"), std::ios::binary)
            << dated(n, n == 1 ? "The oldest message" : "Note " + std::to_string(n));
    }
    // doveadm reads the source as the mail user.
    std::filesystem::permissions(client->root.path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    for (const char* sub : {"", "cur", "new", "tmp"}) {
        std::filesystem::permissions(source / sub, std::filesystem::perms::all);
    }
    client->dovecot->doveadm("import -u alice " + shellQuote("maildir:" + source.string()) + " '' all");
    // Presses "G" until the oldest message is on screen.
    const auto reachOldest = [](const TmuxSession& pane, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (pane.screen().find("The oldest message") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pane.sendKeys("G");
            std::this_thread::sleep_for(200ms);
        }
        return pane.waitForText("The oldest message", 1s);
    };

    // The first run records its exit, so that the second starts once the first has ended.
    auto pane = client->start(client->recordedRun(), 120, 40);
    ASSERT_TRUE(pane->waitForText("Note 5000", 60s)) << pane->screen();
    ASSERT_TRUE(reachOldest(*pane, 150s)) << pane->screen();
    pane->sendKeys("q");
    ASSERT_TRUE(client->waitForRecordedExit(120s)) << pane->screen();
    EXPECT_EQ(client->recorded("rc"), "0\n");
    pane.reset();

    // Every message is stored now: the list reaches the oldest from the store.
    pane = startClient();
    ASSERT_TRUE(pane->waitForText("Note 5000", 60s)) << pane->screen();
    EXPECT_TRUE(reachOldest(*pane, 60s)) << pane->screen();
}

TEST_F(ClientScreen, APasteIsTextInTheFieldThatHasTheFocus) {
    // Never reached: nothing is sent.
    client->addDovecotAccount(1);
    std::vector<std::string> messages;
    for (int n = 1; n <= 3; ++n) {
        messages.push_back(message(n, "Note " + std::to_string(n)));
    }
    append(messages);
    const auto pane = startClient();
    ASSERT_TRUE(pane->waitForText("Note 3", 60s)) << pane->screen();

    pane->sendKeys("c");
    ASSERT_TRUE(pane->waitForText("New message", 30s)) << pane->screen();
    pane->sendKeys("Tab");
    pane->sendKeys("Tab");
    pane->sendKeys("Tab");
    pane->paste("Plans\nfor\tMonday");
    pane->sendKeys("Tab");
    pane->paste("name\tvalue\nalpha\t1");
    ASSERT_TRUE(pane->waitForText("alpha   1", 30s)) << pane->screen();
    const std::string screen = pane->screen();
    const std::vector<std::string> compose = readerRows(screen);
    EXPECT_EQ(countOf(compose, "Subject  Plans for Monday"), 1) << screen;
    EXPECT_EQ(countOf(compose, "name    value"), 1) << screen;
    EXPECT_EQ(countOf(compose, "alpha   1"), 1) << screen;
    // Nothing spilled into the address fields.
    for (const char* field : {"To", "Cc", "Bcc"}) {
        EXPECT_EQ(countOf(compose, field), 1) << field << "\n" << screen;
    }

    // Outside the compose screen a paste is no command: its "e", "d" and "q" archive, delete and quit
    // nothing.
    pane->sendKeys("Escape");
    pane->sendKeys("n");
    ASSERT_TRUE(pane->waitForText("Discarded", 30s)) << pane->screen();
    pane->paste("ed\nq");
    pane->sendKeys("?");
    ASSERT_TRUE(pane->waitForText("Any key to close.", 30s)) << pane->screen();
    pane->sendKeys("x");
    ASSERT_TRUE(pane->waitWhileText("Any key to close.", 30s)) << pane->screen();
    const std::string after = pane->screen();
    for (const char* subject : {"Note 1", "Note 2", "Note 3"}) {
        EXPECT_FALSE(rowsWith(after, subject).empty()) << subject << "\n" << after;
    }
    EXPECT_EQ(after.find("z to undo"), std::string::npos) << after;
}

TEST_F(ClientScreen, AnHtmlNewsletterShowsItsBlocksOnTheirOwnLinesWithLinkAddresses) {
    client->addDovecotAccount();
    append({message(1, "Spring sale", "text/html",
                    "<html><head><style>td{padding:4px}</style></head><body><h1>Spring sale</h1>"
                    "<p>Dear reader,</p><p>our teas are back.</p><table><tr><td>Green tea</td><td>3 EUR</td>"
                    "</tr><tr><td>Black tea</td><td>4 EUR</td></tr></table>"
                    "<p><a href=\"https://shop.example/offers\">See all offers</a></p></body></html>")});
    const auto pane = startClient();
    ASSERT_TRUE(pane->waitForText("Spring sale", 60s)) << pane->screen();
    pane->sendKeys("j");
    ASSERT_TRUE(pane->waitForText("Black tea 4 EUR", 30s)) << pane->screen();
    const std::string screen = pane->screen();
    const std::vector<std::string> reader = readerRows(screen);
    // The subject line, then the heading on a line of its own.
    EXPECT_EQ(countOf(reader, "Spring sale"), 2) << screen;
    for (const char* line : {"Dear reader,", "our teas are back.", "Green tea 3 EUR", "Black tea 4 EUR",
                             "See all offers <https://shop.example/offers>"}) {
        EXPECT_EQ(countOf(reader, line), 1) << line << "\n" << screen;
    }
}

// Frames drawn so far, as the system call trace shows them: each measures the window first.
int framesIn(const std::filesystem::path& trace) {
    const std::string text = fileText(trace);
    int frames = 0;
    for (std::size_t at = text.find("TIOCGWINSZ"); at != std::string::npos;
         at = text.find("TIOCGWINSZ", at + 1)) {
        ++frames;
    }
    return frames;
}

TEST_F(ClientScreen, WhileNothingChangesTheTimerFramesWriteNothing) {
    TOLVEX_REQUIRE_FIXTURE(runCommand("command -v strace >/dev/null").exitCode == 0, "strace");
    client->addDovecotAccount();
    std::vector<std::string> messages;
    for (int n = 1; n <= 3; ++n) {
        messages.push_back(message(n, "Note " + std::to_string(n)));
    }
    append(messages);
    const std::filesystem::path trace = client->root / "trace";
    const auto pane =
        startClient("strace -f -qq -e trace=ioctl -e signal=none -o " + shellQuote(trace.string()));
    ASSERT_TRUE(pane->waitForText("Note 3", 60s)) << pane->screen();
    pane->sendKeys("j");
    ASSERT_TRUE(pane->waitForText("Body of message 3.", 60s)) << pane->screen();

    const auto waitForFrames = [&](int count) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (framesIn(trace) < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
        }
        return framesIn(trace) >= count;
    };
    const std::filesystem::path output = client->root / "output";
    pane->recordOutput(output.string());
    // A few frames to let the last of the start-up settle, then twenty more on the timer alone.
    ASSERT_TRUE(waitForFrames(framesIn(trace) + 4));
    const auto settled = std::filesystem::exists(output) ? std::filesystem::file_size(output) : 0;
    ASSERT_TRUE(waitForFrames(framesIn(trace) + 20));
    const auto idle = std::filesystem::exists(output) ? std::filesystem::file_size(output) : 0;
    EXPECT_EQ(idle, settled) << fileText(output);

    // A change is still drawn, and only as its cells: far less than a frame of 120 × 40.
    pane->sendKeys("?");
    ASSERT_TRUE(pane->waitForText("Any key to close.", 30s)) << pane->screen();
    pane->sendKeys("x");
    ASSERT_TRUE(pane->waitWhileText("Any key to close.", 30s)) << pane->screen();
    ASSERT_TRUE(waitForFrames(framesIn(trace) + 2));
    const auto afterKeys = std::filesystem::file_size(output);
    EXPECT_GT(afterKeys, idle);
    EXPECT_LT(afterKeys - idle, 2 * 120 * 40u);
}

TEST_F(ClientScreen, AnActionIsDrawnAtOnceNotAtTheNextTick) {
    client->addDovecotAccount();
    std::vector<std::string> messages;
    for (int n = 1; n <= 3; ++n) {
        messages.push_back(message(n, "Note " + std::to_string(n)));
    }
    append(messages);
    // The timer's frames come ten minutes apart: whatever shows before that was drawn for the change.
    const auto pane = startClient("TOLVEX_TUI_TICK_MS=600000");
    ASSERT_TRUE(pane->waitForText("Note 3", 60s)) << pane->screen();
    pane->sendKeys("j");
    ASSERT_TRUE(pane->waitForText("Body of message 3.", 30s)) << pane->screen();
    EXPECT_EQ(rowsWith(pane->screen(), "\u2691").size(), 0u) << pane->screen();
    pane->sendKeys("s");
    EXPECT_TRUE(pane->waitForText("\u2691", 30s)) << pane->screen();
    EXPECT_TRUE(pane->waitForText(" s  Unflag", 30s)) << pane->screen();
    pane->sendKeys("e");
    EXPECT_TRUE(pane->waitWhileText("Note 3", 30s)) << pane->screen();
}

} // namespace
} // namespace tolvex::test
