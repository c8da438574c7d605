// `tolvex` as a person or a script runs it: one command on the store of the data folder, its output on
// the right stream, and the refusal when no terminal is attached and scripts are not allowed.
#include "headless_fixture.h"

#include "mcp/agent_server_host.h"
#include "mcp/mail_cli.h"
#include "store/text/text_width.h"

#include <algorithm>
#include <sstream>

namespace tolvex::test {
namespace {

// Runs the built command line program as a separate process and checks its exit code, both output
// streams and the store it leaves behind. Most tests first fill a store and write the accounts
// file, then allow scripts, because the program refuses to work without a terminal unless that
// setting is on. The test and the program share the data folder and the keyring, so each sees what
// the other wrote. Some tests leave out one of these steps to check the refusal or the missing
// key, and one reads the accounts inside the test process.
class MailCLIProcess : public HeadlessFixture {
protected:
    // Fills the store with a plain message and one whose sender, subject and body carry terminal
    // control characters. It makes the key and the store itself, so a test that calls it must not
    // call createStore() as well.
    void seed() {
        MailStore& store = createStore();
        store.saveFolders({folder(ann, "INBOX", "inbox"), folder(ann, "Archive", "archive")});
        using namespace std::chrono;
        // 09:20 UTC on 14 March 2025, a fixed time, so the printed dates can be compared as text.
        const Timestamp date = sys_days{year{2025} / 3 / 14} + hours{9} + minutes{20};
        StoredMessage lunch(std::nullopt, ann, "INBOX", 1, "<lunch@example.com>", "Lunch on Friday", "Dan",
                            "dan@example.com", date, "Are you free?", false, true, false, std::nullopt,
                            std::nullopt, std::nullopt);
        // The subject holds an escape sequence that terminals can take as a clipboard write, and a
        // lone byte 0x9b, which is not valid UTF-8. Being an hour older, this message is listed
        // after the lunch one.
        StoredMessage hostile(std::nullopt, ann, "INBOX", 2, "<evil@example.com>",
                              "Hi \x1b]52;c;aGk=\x07 there\x9b", "Eve\x1b[31m", "eve@example.com",
                              date - hours{1}, "", true, false, false, std::nullopt, std::nullopt,
                              std::nullopt);
        store.saveMessages({lunch, hostile});
        // The messages are saved without ids, so the row ids are read back by UID. Both fields
        // stay 0 until this has run.
        lunchID = *store.fetchMessageByUID(ann, "INBOX", 1)->id;
        hostileID = *store.fetchMessageByUID(ann, "INBOX", 2)->id;
        store.saveBody(
            StoredBody(lunchID, {}, "See you at noon.", std::nullopt, 0, 0, {}, currentTimestamp(), ""));
        store.saveBody(StoredBody(hostileID, {}, "Before\x1b[2Jafter\r\nend", std::nullopt, 0, 0, {},
                                  currentTimestamp(), ""));
        writeAccounts(nlohmann::json::array({{{"email", ann}, {"displayName", "Ann"}}}));
    }

    ProcessResult tolvex(const std::string& arguments, const std::string& input = "") {
        // The list prints local time, so the zone is fixed; elsewhere 09:20 could come out as
        // another hour.
        return runExecutable(TOLVEX_BINARY_DIR "/tolvex", arguments, input, "TZ=UTC");
    }

    // Tells whether the text holds a control character that a terminal could act on. Newline and
    // tab are allowed, as they belong to normal output.
    static bool hasRawControl(const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and
            // count as below 0x20.
            const auto byte = static_cast<unsigned char>(text[i]);
            if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f)
                return true;
            // In UTF-8 the control characters U+0080 to U+009F are the byte 0xc2 and a byte from
            // 0x80 to 0x9f. So C2 9B is reported, while C2 A0, a no-break space, is not.
            if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                static_cast<unsigned char>(text[i + 1]) <= 0x9f)
                return true;
        }
        return false;
    }

    std::int64_t lunchID = 0;
    std::int64_t hostileID = 0;
};

TEST_F(MailCLIProcess, CommandsPrintTheirResults) {
    seed();
    setSetting(agentsAllowScriptsKey, true);
    const ProcessResult list = tolvex("list");
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.err, "");
    // The id is padded to 7 columns: id 1 is followed by six spaces. An id of more than 7 digits
    // would make the subtraction wrap around. The two marks stand for unread and flagged.
    const std::string lunchLine =
        std::to_string(lunchID) + std::string(7 - std::to_string(lunchID).size(), ' ') +
        "\xe2\x97\x8f\xe2\x9a\x91  2025-03-14 09:20  Dan                      Lunch on Friday";
    // With no newline in the output, npos + 1 wraps to 0 and the empty string fails the
    // comparison.
    EXPECT_EQ(list.out.substr(0, list.out.find('\n') + 1), lunchLine + "\n");

    const ProcessResult read = tolvex("read " + std::to_string(lunchID));
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.out,
              "id: " + std::to_string(lunchID) +
                  "\nFrom: Dan <dan@example.com>\nDate: 2025-03-14T09:20:00Z\nSubject: Lunch on Friday\n"
                  "Account: ann@example.org   Folder: INBOX   unread, flagged\n\nSee you at noon.\n");

    const ProcessResult failed = tolvex("read 999");
    // A fault the tool reports exits with 1 and leaves standard output empty, so a script reading
    // it gets no error text as data.
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "tolvex: No message with id 999. Ids come from tolvex list or tolvex search.\n");

    const ProcessResult usage = tolvex("list --bogus");
    EXPECT_EQ(usage.exitCode, 2);
    // rfind() from position 0 tests only the start: the fault, an empty line and the beginning of
    // the usage text.
    EXPECT_EQ(usage.err.rfind("tolvex: unknown option --bogus\n\ntolvex  ", 0), 0u);

    const ProcessResult archived = tolvex("archive " + std::to_string(lunchID));
    EXPECT_EQ(archived.exitCode, 0);
    EXPECT_EQ(archived.out, "Archived 1 message. Queued. Tolvex Mail is not running, so it reaches the mail "
                            "server the next time the app is open.\n");
    // Read through the test's own open store, which sees the change the other process queued.
    // Archiving is queued as a move.
    ASSERT_EQ(store_->fetchPendingChanges(ann).size(), 1u);
    EXPECT_EQ(store_->fetchPendingChanges(ann)[0].kind, PendingChange::Kind::move);
    EXPECT_TRUE(store_->fetchAgentActions(10).empty()) << "the user's own commands are not logged";

    // The stored mail stays; only the accounts file is emptied. Listing no accounts succeeds with
    // an empty line, while commands that need an account fail.
    writeAccounts(nlohmann::json::array());
    const ProcessResult empty = tolvex("accounts");
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, "\n");
    for (const char* command : {"list", "search lunch", "draft --body hi"}) {
        const ProcessResult noAccount = tolvex(command);
        EXPECT_EQ(noAccount.exitCode, 1) << command;
        EXPECT_EQ(noAccount.err,
                  "tolvex: Tolvex Mail has no accounts. Open the app and add an account first.\n")
            << command;
    }
}

TEST_F(MailCLIProcess, MailTextReachesTheTerminalWithoutControlCharacters) {
    seed();
    setSetting(agentsAllowScriptsKey, true);
    for (const std::string& arguments :
         std::vector<std::string>{"list", "list --json", "read " + std::to_string(hostileID),
                                  "read --json " + std::to_string(hostileID), "search there --json"}) {
        const ProcessResult result = tolvex(arguments);
        EXPECT_EQ(result.exitCode, 0) << arguments << result.err;
        // Shows that the hostile message was really printed; otherwise output without it would
        // pass the check below.
        EXPECT_NE(result.out.find("there"), std::string::npos) << arguments << result.out;
        EXPECT_FALSE(hasRawControl(result.out)) << arguments << ": " << ::testing::PrintToString(result.out);
    }
    // The escape byte becomes U+FFFD, the bytes EF BF BD, and "[2J" stays as harmless letters. The
    // carriage return before the newline is dropped.
    EXPECT_NE(tolvex("read " + std::to_string(hostileID)).out.find("Before\xef\xbf\xbd[2Jafter\nend"),
              std::string::npos);
}

TEST_F(MailCLIProcess, ClosedAndFullStreams) {
    seed();
    setSetting(agentsAllowScriptsKey, true);
    // The line is quoted as one argument for an inner sh, so its redirections act on the program
    // after runExecutable() has set up its own files.
    const auto shell = [&](const std::string& line) {
        return runExecutable("sh", "-c " + shellQuote(std::string(TOLVEX_BINARY_DIR "/tolvex ") + line));
    };
    // A closed stream is no file: standard input reads as empty, output goes nowhere.
    const ProcessResult noInput = shell("draft --body - <&-");
    // The closed input counts as an empty body, so this ends in the usual usage fault and not in a
    // read error.
    EXPECT_EQ(noInput.exitCode, 2);
    EXPECT_EQ(noInput.err, "tolvex: draft needs --body (or --body - with text on stdin)\n");
    EXPECT_EQ(shell("list >&-").exitCode, 0);

    const ProcessResult full = shell("list >/dev/full");
    EXPECT_EQ(full.exitCode, 1) << "output that was not written is no success";
    // Writing to /dev/full fails with "no space left", and the command has to report that on
    // standard error.
    EXPECT_EQ(full.err, "tolvex: the output could not be written: No space left on device\n");
}

TEST_F(MailCLIProcess, ListedSubjectsStartInOneColumnWhateverTheSendersScript) {
    MailStore& store = createStore();
    store.saveFolders({folder(ann, "INBOX", "inbox")});
    using namespace std::chrono;
    const Timestamp date = sys_days{year{2025} / 3 / 14} + hours{9};
    // The UID also sets the age in minutes, so message 1 is the newest and the lines come in the
    // order of the subjects below.
    const auto message = [&](std::int64_t uid, const std::string& subject, const std::string& sender) {
        return StoredMessage(std::nullopt, ann, "INBOX", uid, "<" + std::to_string(uid) + "@example.com>",
                             subject, sender, "sender@example.com", date - minutes{uid}, "", true, false,
                             false, std::nullopt, std::nullopt, std::nullopt);
    };
    // Two columns a character in a terminal; the third name is wider than the column and is cut.
    store.saveMessages({message(1, "Kanji subject", "\xe5\xb1\xb1\xe7\x94\xb0\xe5\xa4\xaa\xe9\x83\x8e"),
                        message(2, "ASCII subject", "Dan"),
                        message(3, "Long subject",
                                std::string(13, 'x') + "\xe5\xb1\xb1\xe7\x94\xb0\xe5\xa4\xaa"
                                                       "\xe9\x83\x8e\xe5\xb1\xb1\xe7\x94\xb0")});
    writeAccounts(nlohmann::json::array({{{"email", ann}, {"displayName", "Ann"}}}));
    setSetting(agentsAllowScriptsKey, true);

    const ProcessResult list = tolvex("list");
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::string> lines;
    std::istringstream stream(list.out);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    // The loop indexes the subjects by line, so a different count must stop the test here.
    ASSERT_EQ(lines.size(), 3u) << list.out;
    const std::vector<std::string> subjects = {"Kanji subject", "ASCII subject", "Long subject"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t start = lines[i].find(subjects[i]);
        ASSERT_NE(start, std::string::npos) << lines[i];
        // 7 id, 3 marks, 1, 16 date, 2, 25 sender: the subject starts in column 54.
        EXPECT_EQ(TextWidth::width(lines[i].substr(0, start)), 54) << lines[i];
    }
    // Four characters of two columns take 8, and 17 spaces fill the sender field to 25.
    EXPECT_NE(
        lines[0].find("\xe5\xb1\xb1\xe7\x94\xb0\xe5\xa4\xaa\xe9\x83\x8e" + std::string(17, ' ') + "Kanji"),
        std::string::npos);
    // 13 letters and five wide characters take 23 columns. The sixth would end at 25, past the
    // limit of 24, so it is left out and two spaces fill the field to 25.
    EXPECT_NE(lines[2].find(std::string(13, 'x') +
                            "\xe5\xb1\xb1\xe7\x94\xb0\xe5\xa4\xaa\xe9\x83\x8e\xe5\xb1\xb1"
                            "  Long"),
              std::string::npos)
        << "the name is cut to the whole characters that fill 24 columns";
}

// Goes from refused, to a terminal with no store, to a terminal with a seeded store. The setting
// that allows scripts stays unset throughout, so the terminal alone makes the difference.
TEST_F(MailCLIProcess, WithoutATerminalScriptsMustBeAllowed) {
    const ProcessResult refused = tolvex("list");
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(
        refused.err,
        "tolvex: no terminal is attached, so this looks like a script or an agent. To allow that, turn on "
        "\"Let scripts use the tolvex command\" in Tolvex Mail > Settings > Agents. (Agents should use the "
        "MCP server, which follows the agent settings.)\n");
    EXPECT_FALSE(std::filesystem::exists(dataFolder() / "mail.sqlite")) << "the store is never opened";

    // script runs a command under a pseudo-terminal, which this test needs; -e hands on the
    // command's exit code, and /dev/null takes the recording.
    ASSERT_EQ(runCommand("command -v script >/dev/null").exitCode, 0) << "install bsdutils";
    const ProcessResult underTerminal =
        runExecutable("script", "-qec " + shellQuote(std::string(TOLVEX_BINARY_DIR "/tolvex") + " accounts") +
                                    " /dev/null");
    EXPECT_EQ(underTerminal.exitCode, 1) << underTerminal.out;
    // Getting this fault shows that the terminal check was passed. It is looked for in the
    // standard output because the terminal carries both of the program's streams.
    EXPECT_NE(underTerminal.out.find("tolvex-mail mcp: Tolvex Mail has no mail yet. Open the app and add an "
                                     "account first."),
              std::string::npos)
        << underTerminal.out;

    seed();
    const ProcessResult listed = runExecutable(
        "script", "-qec " + shellQuote(std::string(TOLVEX_BINARY_DIR "/tolvex") + " list") + " /dev/null");
    EXPECT_EQ(listed.exitCode, 0) << listed.out;
    EXPECT_NE(listed.out.find("Lunch on Friday"), std::string::npos) << listed.out;
}

TEST_F(MailCLIProcess, WithoutAKeyTheCommandFails) {
    // Without this the program would stop at the terminal refusal before it looked for a key.
    setSetting(agentsAllowScriptsKey, true);
    const ProcessResult result = tolvex("list");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "tolvex-mail mcp: Tolvex Mail has no mail yet. Open the app and add an account first.\n");

    // Help and usage faults need no store.
    const ProcessResult help = tolvex("--help");
    EXPECT_EQ(help.exitCode, 0) << help.err;
    // The process ends its output with a newline that the usage text itself doesn't have.
    EXPECT_EQ(help.out, MailCLI::usage() + "\n");
    const ProcessResult usage = tolvex("archive x");
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err, "tolvex: archive needs message ids (numbers from list or search)\n");
}

// An account hidden from agents is still among the accounts the user's own command line works
// with.
TEST_F(MailCLIProcess, HiddenAccountsAreTheUsersToo) {
    writeAccounts(nlohmann::json::array({{{"email", ann}, {"displayName", "Ann"}}, {{"email", bob}}}));
    setSetting(agentsHiddenAccountsKey, nlohmann::json::array({bob}));
    // configuredAccounts() runs inside the test process, which the environment built by
    // runExecutable() doesn't reach. The variable stays set for the rest of this process.
    setenv("TOLVEX_DATA_DIR", dataFolder().c_str(), 1);
    // Both accounts come back in the order of the file, the hidden one with the empty display name
    // that writeAccounts() fills in.
    EXPECT_EQ(configuredAccounts(dataFolder()),
              (std::vector<AgentAccount>{{ann, ann, "Ann"}, {bob, bob, ""}}));
}

} // namespace
} // namespace tolvex::test
