// The terminal client under a steady load, as a user leaves it running: the launcher in tmux against a
// local Dovecot whose inbox holds N messages, all of them stored and listed (older pages loaded with
// "G"), then for a minute a new message every 3 seconds and a flag toggled every 30 seconds. Prints the
// client's processor time for that minute (user and system, from /proc) for each N and their ratio;
// the aim is the same time at 200 and at 2,000 messages (a ratio within 1.2). Run by hand:
//   cmake --build <dir> --target tui_load_bench && <dir>/bench/tui_load_bench [seconds]
// With TUI_LOAD_PROGRAM set to another launcher, that build is measured instead.
// `tui_load_bench --all-headers [count [bytes]]` (default 50,000) times instead the launch to every header
// stored: from the client's start, "G" pressed again and again until the oldest message is on screen, against
// mbsync's copy of the same inbox ("FSync no"); goal: at most 2 times mbsync's time. With `bytes`, each
// message's body is filled out to about that size (mbsync copies whole messages, the client headers only).
#include "tui/client_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tolvex;
using namespace tolvex::test;
using namespace std::chrono_literals;

namespace {

// Lines of plain text, `bytes` long at most.
std::string filler(std::size_t bytes) {
    static const std::string line =
        "The quarterly figures are attached below, with the notes from Tuesday.\r\n";
    std::string text;
    while (text.size() + line.size() <= bytes) {
        text += line;
    }
    return text;
}

// Message n of the inbox, dated n minutes after a start two days ago, so that the newest are recent
// mail (the To Reply and Waiting counts look at the last two weeks).
std::string message(int n, const std::string& subject, std::size_t bodyBytes = 0) {
    static const std::time_t start = std::time(nullptr) - 2 * 24 * 3600;
    const std::time_t moment = start + std::time_t(n) * 60;
    std::tm parts{};
    gmtime_r(&moment, &parts);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &parts);
    return "From: Shop " + std::to_string(n) + " <shop" + std::to_string(n % 50) +
           "@example.org>\r\nTo: alice@example.com\r\nSubject: " + subject + "\r\nDate: " + date +
           "\r\nMessage-ID: <m" + std::to_string(n) +
           "@example.org>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nCan you send the figures for " +
           std::to_string(n) + "?\r\n" + filler(bodyBytes);
}

void append(const ClientFixture& client, int first, int last) {
    std::vector<std::string> messages;
    for (int n = first; n <= last; ++n)
        messages.push_back(message(n, n == 1 ? "The oldest message" : "Note " + std::to_string(n)));
    const CommandResult appended = client.appendToInbox(messages);
    if (appended.exitCode != 0) {
        std::fprintf(stderr, "append failed: %s\n", appended.output.c_str());
        std::exit(1);
    }
}

// User and system time of the process so far, in seconds.
double processorSeconds(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) {
        values.push_back(value);
    }
    // Fields 14 and 15 of the file; the two before the name's end are left out.
    return (std::stod(values.at(11)) + std::stod(values.at(12))) / double(sysconf(_SC_CLK_TCK));
}

// The launcher built with the bench, or another one (a build to compare with) named by TUI_LOAD_PROGRAM.
std::string program() {
    const char* const other = std::getenv("TUI_LOAD_PROGRAM");
    return other != nullptr && *other != '\0' ? std::string(other) : std::string(TOLVEX_PROGRAM);
}

double measure(int count, int seconds) {
    ClientFixture client;
    client.addDovecotAccount();
    append(client, 1, count);
    const auto pane = client.start(shellQuote(program()), 120, 40);
    if (!pane->waitForText("Note " + std::to_string(count), 60s)) {
        std::fprintf(stderr, "the inbox did not show:\n%s\n", pane->screen().c_str());
        std::exit(1);
    }
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (pane->screen().find("The oldest message") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pane->sendKeys("G");
        std::this_thread::sleep_for(300ms);
    }
    pane->sendKeys("g");
    std::this_thread::sleep_for(5s);
    const int pid = pane->panePID();
    const double start = processorSeconds(pid);
    const auto began = std::chrono::steady_clock::now();
    int next = count + 1;
    for (int second = 0; second < seconds; ++second) {
        if (second % 3 == 0) {
            append(client, next, next);
            ++next;
        }
        if (second % 30 == 15) {
            pane->sendKeys("s");
        }
        std::this_thread::sleep_until(began + std::chrono::seconds(second + 1));
    }
    const double used = processorSeconds(pid) - start;
    // The cursor stays on its message as new mail arrives above it: go to the top to see the newest.
    pane->sendKeys("g");
    if (!pane->waitForText("Note " + std::to_string(next - 1), 30s)) {
        std::fprintf(stderr, "the new mail did not show:\n%s\n", pane->screen().c_str());
    }
    pane->sendKeys("q");
    return used * 60.0 / seconds;
}

// The messages written as a maildir and imported into the server's INBOX in one go.
void importInbox(const ClientFixture& client, int count, std::size_t bodyBytes = 0) {
    const std::filesystem::path source = client.root / "seed";
    for (const char* sub : {"cur", "new", "tmp"}) {
        std::filesystem::create_directories(source / sub);
    }
    for (int n = 1; n <= count; ++n) {
        std::ofstream(source / "new" / (std::to_string(n) + ".bench"), std::ios::binary)
            << message(n, n == 1 ? "The oldest message" : "Note " + std::to_string(n), bodyBytes);
    }
    std::filesystem::permissions(client.root.path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    for (const char* sub : {"", "cur", "new", "tmp"}) {
        std::filesystem::permissions(source / sub, std::filesystem::perms::all);
    }
    client.dovecot->doveadm("import -u alice " + shellQuote("maildir:" + source.string()) + " '' all");
}

// The arguments of process `pid`, NULs and all ("" once it is gone).
std::string commandLine(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void allHeaders(int count, std::size_t bodyBytes) {
    ClientFixture client;
    client.addDovecotAccount();
    importInbox(client, count, bodyBytes);
    const double load = [] {
        std::ifstream file("/proc/loadavg");
        double value = 0;
        file >> value;
        return value;
    }();
    const auto start = std::chrono::steady_clock::now();
    const auto pane = client.start(shellQuote(program()), 120, 40);
    // The pane's shell waits half a second before it runs the client (tmux may drop what a new pane
    // writes at once): the launch is timed from the moment that shell gives way to the client.
    const auto launched = [&] {
        const int shell = pane->panePID();
        while (commandLine(shell).find("sleep 0.5; exec") != std::string::npos && secondsSince(start) < 10) {
            std::this_thread::sleep_for(1ms);
        }
        return std::chrono::steady_clock::now();
    }();
    const auto deadline = start + 900s;
    while (pane->screen().find("The oldest message") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        // As a held key repeats: a press during a load does nothing, so a slower cadence would time the
        // bench's own waits.
        pane->sendKeys("G");
        std::this_thread::sleep_for(10ms);
    }
    const double ours = secondsSince(launched);
    const double fromPane = secondsSince(start);
    const int pid = pane->panePID();
    const double processor = processorSeconds(pid);
    pane->sendKeys("q");

    const std::filesystem::path maildir = client.root / "maildir";
    std::filesystem::create_directories(maildir);
    const std::filesystem::path config = client.root / "mbsyncrc";
    std::ofstream(config) << "FSync no\n\nIMAPAccount bench\nHost 127.0.0.1\nPort "
                          << client.dovecot->imapPort() << "\nUser alice\nPass " << ClientFixture::password
                          << "\nSSLType None\nAuthMechs LOGIN\n\nIMAPStore remote\nAccount bench\n\n"
                             "MaildirStore local\nPath "
                          << maildir.string() << "/\nInbox " << (maildir / "INBOX").string()
                          << "\n\nChannel bench\nFar :remote:\nNear :local:\nPatterns INBOX\nCreate Near\n"
                             "Sync Pull\nSyncState *\n";
    const auto copyStart = std::chrono::steady_clock::now();
    const CommandResult copied = runCommand("mbsync -q -c " + shellQuote(config.string()) + " -a 2>&1");
    const double mbsync = secondsSince(copyStart);
    if (copied.exitCode != 0) {
        std::fprintf(stderr, "mbsync failed: %s\n", copied.output.c_str());
        std::exit(1);
    }
    std::printf("%d messages of about %zu bytes: launch to every header stored %.1f s (%.1f s from the "
                "pane's start; the "
                "client's processor time %.1f s)%s; mbsync (FSync no) %.1f s; ratio %.2f (goal: at most "
                "2.00); load average %.1f at the start\n",
                count, message(count, "Note").size() + filler(bodyBytes).size(), ours, fromPane, processor,
                fromPane >= 900 ? " NOT REACHED" : "", mbsync, ours / mbsync, load);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!ClientFixture::peersPresent()) {
        std::fprintf(stderr, "tmux or gnome-keyring is missing\n");
        return 1;
    }
    if (argc > 1 && std::string(argv[1]) == "--all-headers") {
        allHeaders(argc > 2 ? std::max(1, std::atoi(argv[2])) : 50'000,
                   argc > 3 ? std::size_t(std::max(0, std::atoi(argv[3]))) : 0);
        return 0;
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const double small = measure(200, seconds);
    std::printf("200 messages    %.2f s of processor time a minute\n", small);
    const double large = measure(2000, seconds);
    std::printf("2,000 messages  %.2f s of processor time a minute\n", large);
    std::printf("ratio           %.2f\n", large / small);
    std::printf("goal            the same time at both sizes: a ratio within 1.20\n");
    return 0;
}
