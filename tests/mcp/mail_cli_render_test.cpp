// The command line's text: the usage text, aligned message and account lines, dates in the local time
// zone, and output that mail text cannot use to drive the terminal.
#include "mcp/mail_cli.h"
#include "support/peer_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace tolvex {
namespace {

// The usage text is checked twice: whole, so that no word changes unnoticed, and then column by
// column, because a user reads it as a table. Neighbouring string literals join without a break,
// so a printed line ends just where "\n" stands.
TEST(MailCLIRender, UsageText) {
    const std::string expected =
        "tolvex                      open the terminal mail client\n"
        "tolvex accounts             accounts and folders with unread counts\n"
        "tolvex list [folder]        newest messages (default: inbox; also flagged, sent, drafts, archive, "
        "trash, "
        "junk, or a folder name)\n"
        "tolvex search <words>       search mail on this computer (filters: from:x is:unread is:flagged "
        "has:attachment)\n"
        "tolvex read <id>            print a message (--thread for the whole conversation)\n"
        "tolvex archive <id>...      archive        tolvex trash <id>...       move to Trash\n"
        "tolvex flag <id>...         flag           tolvex unflag <id>...\n"
        "tolvex mark-read <id>...                   tolvex mark-unread <id>...\n"
        "tolvex draft --to a@x,b@y --subject \"...\" --body \"...\"   save a draft (--reply <id> to answer a "
        "message; "
        "--body - reads stdin)\n"
        "\n"
        "Options: --account <email>   --unread   --limit <n>   --json\n"
        "Changes are queued; the Tolvex Mail app sends them (at once if it is open). Nothing is sent as mail "
        "by "
        "these commands.\n"
        "Exit codes: 0 ok, 1 failed, 2 wrong usage.";
    EXPECT_EQ(MailCLI::usage(), expected);
    std::vector<std::string> lines;
    std::istringstream stream(MailCLI::usage());
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    // An assertion that stops the test, because the loops below index lines up to 7 and would read
    // past the end of a shorter list. The empty line before the options counts as one of the 13.
    ASSERT_EQ(lines.size(), 13u);
    // Descriptions start at column 28. "tolvex flag <id>..." has 19 characters and 9 blanks
    // follow. The mark-read line, index 7, is left out because it has no description there.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(lines[i][27] == ' ' && lines[i][28] != ' ') << lines[i];
    // Three lines hold a second command, which starts at column 43: 28, plus 7 for "archive", plus
    // 8 blanks.
    for (int i = 5; i < 8; ++i)
        EXPECT_EQ(lines[i].substr(43, 7), "tolvex ") << lines[i];
    EXPECT_EQ(lines[5].substr(70), "move to Trash");
}

TEST(MailCLIRender, MessageLines) {
    // Dates print in the local zone, so the zone is fixed before anything is rendered; with UTC,
    // 09:20Z stays 09:20. The setting lasts for the rest of the process.
    setenv("TZ", "UTC", 1);
    tzset();
    // The object sits between other words, so renderText has to find it inside the text. The rows
    // cover a full message, an id wider than its column, values of the wrong type and a row with
    // almost nothing in it.
    const std::string listing = R"(notice {"messages":[
        {"id":42,"unread":true,"flagged":true,"has_attachment":true,"date":"2025-03-14T09:20:00Z",
         "from":"Carol Example <carol@example.com>","subject":"Budget"},
        {"id":12345678,"unread":false,"flagged":false,"date":"14 March","from":"plain@example.com","subject":"S"},
        {"id":7.9,"unread":"yes","from":"An Exceedingly Long Sender Name <x@y>","subject":"Long"},
        {"subject":7}
    ]} after)";
    // A row is the id padded to 7, three marks, a blank, 16 columns of date, two blanks, the
    // sender in 24 columns, a blank and the subject. An eight-digit id is not cut but moves its
    // row one column right. The date "14 March" leaves 16 blanks, 7.9 prints as 7, "yes" does not
    // count as unread, a missing id is 0 and a subject that is a number prints nothing.
    EXPECT_EQ(MailCLI::renderText(listing, "list_mail"),
              "42     \xe2\x97\x8f\xe2\x9a\x91+ 2025-03-14 09:20  Carol Example            Budget\n"
              "12345678    " +
                  std::string(16, ' ') +
                  "  plain@example.com        S\n"
                  "7          " +
                  std::string(16, ' ') +
                  "  An Exceedingly Long Send Long\n"
                  "0          " +
                  std::string(16, ' ') + "  " + std::string(25, ' '));
    EXPECT_EQ(MailCLI::renderText(R"({"messages":[]})", "search_mail"), "No messages.");
    EXPECT_EQ(MailCLI::renderText(R"({"messages":"none"})", "search_mail"), "No messages.");
    // The name takes 4 bytes but 3 columns, so 22 blanks follow it, 21 to fill the field and one
    // to separate; padding by bytes would give one too few. The date's offset is applied:
    // 10:20+01:00 is 09:20 in UTC.
    const AnyJSON accented =
        AnyJSON::object({{"id", 1}, {"from", "Zo\xc3\xab <z@x>"}, {"date", "2025-03-14T10:20:00+01:00"}});
    EXPECT_EQ(MailCLI::messageLine(accented),
              "1          2025-03-14 09:20  Zo\xc3\xab" + std::string(22, ' '));
    // A TAB or line break in a name or subject is a blank: the columns stay where they are.
    const AnyJSON tabbed = AnyJSON::object(
        {{"id", 2}, {"from", "Ann\tBoss <a@x>"}, {"date", "2025-03-14T09:20:00Z"}, {"subject", "a\tb\nc"}});
    EXPECT_EQ(MailCLI::messageLine(tabbed),
              "2          2025-03-14 09:20  Ann Boss" + std::string(17, ' ') + "a b c");
}

TEST(MailCLIRender, AccountsAndTextsWithoutJSON) {
    const std::string accounts = R"({"accounts":[
        {"email":"ann@example.org","folders":[{"name":"INBOX","unread":3},{"name":"Sent","unread":0},{"unread":1.7}]},
        {"email":"bob@example.net","folders":[]}, {"folders":"x"}],"syncing":false})";
    // Lines are joined by line breaks with none added at the end. The final break here is followed
    // by the third account's empty line, since it has no email and its folders are not a list. A
    // count of 0 is left out, 1.7 prints as 1, and a folder without a name keeps its indent and
    // gap.
    EXPECT_EQ(MailCLI::renderText(accounts, "list_accounts"),
              "ann@example.org\n  INBOX  3 unread\n  Sent\n    1 unread\nbob@example.net\n");
    EXPECT_EQ(MailCLI::renderText(R"({"accounts":[]})", "list_accounts"), "");
    // Text without a readable JSON object comes back unchanged, so plain answers and errors still
    // reach the user. The braces may be in the wrong order, hold something that is not JSON, or
    // never close.
    for (const std::string text : {"No account x in Tolvex Mail.", "a } then {", "{ not json }", "only {"})
        EXPECT_EQ(MailCLI::renderText(text, "list_mail"), text);
}

// The system's date command is the reference, so no expected text is written by hand. In New York
// the first two moments are one minute apart but print as 01:59 and 03:00, and 1762063200 is the
// moment in November when the clocks go back to 01:00.
TEST(MailCLIRender, ShortDatesFollowTheTimeZone) {
    // Around the change to daylight-saving time in New York (2025-03-09 07:00 UTC) and a year before 1970.
    const std::vector<std::time_t> moments = {1741503540, 1741503600,   1741510800,
                                              1762063200, -86400 * 400, 0};
    for (const std::string zone : {"UTC", "Asia/Tokyo", "America/New_York"}) {
        setenv("TZ", zone.c_str(), 1);
        // Makes the C library read TZ again; without it the zone of the previous round could still
        // be in use.
        tzset();
        for (const std::time_t moment : moments) {
            // The zone is given to the command itself, and its output ends in a line break, which
            // is why one is added to shortDate's result below.
            const test::CommandResult date =
                test::runCommand("TZ=" + zone + " date -d @" + std::to_string(moment) + " '+%Y-%m-%d %H:%M'");
            ASSERT_EQ(date.exitCode, 0);
            EXPECT_EQ(MailCLI::shortDate(moment) + "\n", date.output) << zone << " " << moment;
        }
    }
}

TEST(MailCLIRender, OutputCannotDriveTheTerminal) {
    const std::string replacement = "\xef\xbf\xbd";
    // Tabs and line breaks stay and CR LF becomes LF, but a lone CR is replaced because it would
    // move the cursor back over text already printed. Escape, bell, delete, C1 controls, stray
    // bytes and marks that reorder text each become one U+FFFD, while the harmless rest of a
    // sequence stays readable. The literal after \x9b is split because the digits 31 would
    // otherwise be read as part of the hex escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain\ttext\nline", "plain\ttext\nline"},
        {"windows\r\nline", "windows\nline"},
        {"lone\rcarriage", "lone" + replacement + "carriage"},
        {"\x1b]52;c;aGk=\x07title", replacement + "]52;c;aGk=" + replacement + "title"},
        {"\x1b[2J\x7f", replacement + "[2J" + replacement},
        {"c1 \xc2\x9b"
         "31m and \xc2\x85",
         "c1 " + replacement + "31m and " + replacement},
        {"raw \x9b byte", "raw " + replacement + " byte"},
        {"caf\xc3\xa9 \xe2\x97\x8f", "caf\xc3\xa9 \xe2\x97\x8f"},
        {"invoice\u202Egpj.exe", "invoice" + replacement + "gpj.exe"},
        {"\u2066a\u2069 \u200E\u200F \u061Cb \u2028",
         replacement + "a" + replacement + " " + replacement + replacement + " " + replacement + "b \u2028"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(MailCLI::terminalSafe(text), expected);
}

} // namespace
} // namespace tolvex
