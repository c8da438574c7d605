// The terminal client in tmux with a message built to cost the readers far more than its size: stored
// while syncing, read again after a restart and opened, it stays within a bound of memory and opens at
// once.
#include "client_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t time = 0; time < times; ++time) {
        text += piece;
    }
    return text;
}

// About 7 MB: a first text, then an attached message of 800,000 empty parts whose boundary is written
// in RFC 2231 form, and one after an mbox "From " line with 60,000 header lines.
std::string largeMessage() {
    std::string fields;
    for (int field = 0; field < 60'000; ++field) {
        fields += "X-" + std::to_string(field) + ": v\r\n";
    }
    return "From: Ann Example <ann@example.org>\r\nTo: alice@example.com\r\nSubject: Large message\r\n"
           "Date: Mon, 2 Mar 2026 10:00:00 +0000\r\nMessage-ID: <large@example.org>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=top\r\n\r\n--top\r\nContent-Type: text/plain\r\n\r\n"
           "The first text of the large message.\r\n--top\r\nContent-Type: message/rfc822\r\n\r\n"
           "From: a@example.org\r\nSubject: parts\r\nContent-Type: multipart/mixed; boundary*0=p; "
           "boundary*1=b\r\n\r\n" +
           repeated("--pb\r\n\r\n", 800'000) +
           "--pb--\r\n--top\r\nContent-Type: message/rfc822\r\n\r\nFrom a@example.org Mon Mar  2 10:00:00 "
           "2026\r\nFrom: a@example.org\r\nSubject: fields\r\n" +
           fields + "\r\nfields\r\n--top--\r\n";
}

// The peak resident memory of the process so far, in bytes (VmHWM).
std::size_t peakMemory(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

constexpr std::size_t kMemoryBound = 300u << 20;

TEST(ClientLargeMessage, StoresAndOpensItWithinTheMemoryBoundAtOnce) {
    if (!ClientFixture::peersPresent()) {
        TOLVEX_PEER_MISSING("tmux or gnome-keyring is missing");
    }
    ClientFixture client;
    client.addDovecotAccount();
    const std::string message = largeMessage();
    ASSERT_GT(message.size(), 7'000'000u);
    const CommandResult appended = client.appendToInbox({message});
    ASSERT_EQ(appended.exitCode, 0) << appended.output;

    const std::string program = shellQuote(TOLVEX_PROGRAM);
    {
        // The first run fetches and stores the message.
        const auto pane = client.start(program, 120, 40);
        ASSERT_TRUE(pane->waitForText("Large message", 60s)) << pane->screen();
        const int pid = pane->panePID();
        pane->sendKeys("j");
        ASSERT_TRUE(pane->waitForText("The first text of the large message.", 60s)) << pane->screen();
        const std::size_t syncing = peakMemory(pid);
        std::printf("while syncing: peak %.0f MB\n", static_cast<double>(syncing) / 1e6);
        EXPECT_LT(syncing, kMemoryBound);
        pane->sendKeys("q");
        ASSERT_TRUE(pane->waitWhileText("Large message", 30s)) << pane->screen();
    }
    // After a restart the stored message is read again and opened.
    const auto pane = client.start(program, 120, 40);
    ASSERT_TRUE(pane->waitForText("Large message", 60s)) << pane->screen();
    const int pid = pane->panePID();
    const auto asked = std::chrono::steady_clock::now();
    pane->sendKeys("j");
    ASSERT_TRUE(pane->waitForText("The first text of the large message.", 30s)) << pane->screen();
    const auto opened = std::chrono::steady_clock::now() - asked;
    const std::size_t restarted = peakMemory(pid);
    std::printf("after a restart: opened in %lld ms, peak %.0f MB\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(opened).count()),
                static_cast<double>(restarted) / 1e6);
    EXPECT_LT(restarted, kMemoryBound);
    // The screen is read every 100 ms: the message was on it within 1 s of the key.
    EXPECT_LT(opened, 1100ms);
}

} // namespace
} // namespace tolvex::test
