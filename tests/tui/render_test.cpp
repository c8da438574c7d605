// Frames of the terminal client: the layout at each size, the reader's contents, the list's paging, the
// styles of the cells, and mail text that cannot reach the terminal as sequences.
#include "app/list_date_text.h"
#include "screen_fixture.h"
#include "store/text/text_width.h"
#include "support/peer_required.h"
#include "tui/byte_count_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace tolvex::test {
namespace {

// The path lies in the source tree, not the build tree, so an update changes the stored frames
// themselves.
std::filesystem::path goldenFile(const std::string& name) {
    return std::filesystem::path(TOLVEX_SOURCE_DIR) / "tests" / "tui" / "golden" / (name + ".txt");
}

// Compares with the stored frame; TOLVEX_UPDATE_GOLDEN=1 writes it instead, except in CI (CI=true),
// where the variable is a failure and the frame is still compared.
void expectGolden(const std::string& name, const std::string& frame) {
    const std::filesystem::path path = goldenFile(name);
    if (const char* update = std::getenv("TOLVEX_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        // Only the update is refused here: after the failure is recorded, control falls through to
        // the comparison below.
        if (!peersRequired()) {
            std::filesystem::create_directories(path.parent_path());
            // The file gets one newline more than the frame, and the comparison adds the same one;
            // the two must change together.
            std::ofstream(path, std::ios::binary) << frame << "\n";
            return;
        }
        ADD_FAILURE() << "TOLVEX_UPDATE_GOLDEN=1 rewrites golden frames; it is refused when CI=true";
    }
    std::ifstream file(path, std::ios::binary);
    // Leaves this helper only, so the caller still goes on to its next frame.
    ASSERT_TRUE(file) << "missing " << path;
    std::stringstream stored;
    stored << file.rdbuf();
    EXPECT_EQ(stored.str(), frame + "\n") << name;
}

// The index of a line is its screen row, counted from 0. Empty rows are kept, and a newline at the
// very end adds no extra line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Counts matches that do not overlap, since each search starts after the last match. The piece
// must not be empty, or the search would never advance.
int countOf(const std::string& text, const std::string& piece) {
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

// Dates follow the calendar day and not the hours passed: 10 hours before 9:00 is 23:00 on Friday,
// so "Yesterday", while 8 hours before is still today and shows a time. Three days back gives the
// weekday, and seven days back the month and day, as "Sat" would be ambiguous.
TEST(RenderTexts, ListDatesAndFileSizes) {
    // This test does not use the fixture, whose constructor otherwise does this.
    pinLocaleAndZone();
    // Saturday 14 March 2026, 9:00 in UTC.
    const Timestamp now = pastDate(0);
    const std::vector<std::pair<std::optional<Timestamp>, std::string>> dates = {
        {std::nullopt, ""},         {pastDate(-8), "1:00\u202fAM"},   {pastDate(-10), "Yesterday"},
        {pastDate(-24 * 3), "Wed"}, {pastDate(-24 * 7 - 1), "Mar 7"},
    };
    for (const auto& [date, text] : dates) {
        EXPECT_EQ(listDateText(date, now), text);
    }
    // Units are steps of 1000. 999'600 would round to 1000 KB, so it moves up a unit and reads 1.0
    // MB.
    const std::vector<std::pair<std::int64_t, std::string>> sizes = {
        {1, "1 byte"},       {840, "840 bytes"},    {12'300, "12 KB"},
        {999'600, "1.0 MB"}, {3'400'000, "3.4 MB"}, {1'250'000'000, "1.25 GB"}};
    for (const auto& [bytes, text] : sizes) {
        EXPECT_EQ(ByteCountText::file(bytes), text);
    }
}

// The ScreenFixture constructor has already built the model and the interface when SetUp fills the
// inbox, so a test body can change single values of a complete screen.
class Render : public ::testing::Test, public ScreenFixture {
protected:
    void SetUp() override { seedInbox(); }

    // Renders anew on each call, so a change to the model shows in the next frame. Rendering can
    // also correct the scroll positions held in the interface, which some tests read afterwards.
    std::string frame(int width, int height) { return ui->render(width, height).plainText(); }
};

// The stored frames cover whole layouts; the cell checks after them pin the exact columns and
// colours, which plain text cannot show.
TEST_F(Render, TheLayoutFollowsTheSizeAndTheFocus) {
    struct Case {
        const char* name;
        int width;
        int height;
        TerminalUI::Focus focus;
        TerminalUI::Mode mode;
    };
    using Focus = TerminalUI::Focus;
    const std::vector<Case> cases = {
        {"list_100x30", 100, 30, Focus::list, TerminalUI::Mode::normal()},
        {"sidebar_100x30", 100, 30, Focus::sidebar, TerminalUI::Mode::normal()},
        {"list_110x30", 110, 30, Focus::list, TerminalUI::Mode::normal()},
        {"list_140x40", 140, 40, Focus::list, TerminalUI::Mode::normal()},
        {"list_79x24", 79, 24, Focus::list, TerminalUI::Mode::normal()},
        {"reader_79x24", 79, 24, Focus::reader, TerminalUI::Mode::normal()},
        {"help_40x12", 40, 12, Focus::list, TerminalUI::Mode::help()},
    };
    for (const Case& c : cases) {
        ui->focus = c.focus;
        ui->mode = c.mode;
        expectGolden(c.name, frame(c.width, c.height));
    }

    // 140 columns: a sidebar of 23 (its line in column 22) and a list of 46 (its line in column 68).
    ui->focus = Focus::list;
    // The last case of the table left the help open.
    ui->mode = TerminalUI::Mode::normal();
    const Canvas wide = ui->render(140, 40);
    EXPECT_EQ(wide.cell(22, 5).character, "│");
    EXPECT_EQ(wide.cell(68, 5).character, "│");

    // The help box at 40 × 12 is 36 × 10 and holds the first 8 lines.
    ui->mode = TerminalUI::Mode::help();
    const Canvas help = ui->render(40, 12);
    // The box is centred: (40 − 36) / 2 = 2, so it covers columns 2 to 37, and (12 − 10) / 2 = 1,
    // so it covers rows 1 to 10.
    for (int x = 0; x < 40; ++x) {
        const bool inside = x >= 2 && x < 38;
        EXPECT_EQ(help.cell(x, 1).style.background == Style::Color::black, inside) << x;
    }
    EXPECT_EQ(help.cell(2, 0).style.background, std::nullopt);
    EXPECT_EQ(help.cell(2, 10).style.background, Style::Color::black);
    EXPECT_EQ(help.cell(2, 11).style.background, std::nullopt);
    // The search line is among the eight that fit; the "1 2 3" line is not, so it must be cut and
    // not drawn over the border.
    EXPECT_NE(help.plainText().find("/             search"), std::string::npos);
    EXPECT_EQ(help.plainText().find("1 2 3"), std::string::npos);
}

// Either dimension alone is enough to refuse the layout: 80 × 11 lacks a row and 39 × 40 lacks a
// column.
TEST_F(Render, ATerminalTooSmallShowsOnlyTheSizeMessage) {
    const auto shown = [&](int width, int height) {
        std::string text = frame(width, height);
        // Drops the empty rows below the message. For a frame of newlines alone the search gives
        // npos, and npos + 1 is 0, so the whole text would go.
        text.erase(text.find_last_not_of('\n') + 1);
        return text;
    };
    EXPECT_EQ(shown(80, 11), "Make the window larger (at least 40×12).");
    // One column short of the message: cut at the edge.
    EXPECT_EQ(shown(39, 40), "Make the window larger (at least 40×12…");
    // Exactly the minimum size already draws the normal screen.
    EXPECT_NE(frame(40, 12).find("tolvex"), std::string::npos);
}

// Three messages of one conversation, two from Ann Lee and one from the account's own address,
// which makes its heading say "You".
TEST_F(Render, AConversationShowsEachNewPartUnderItsSender) {
    StoredMessage first = model->messages->at(1);
    first.date = pastDate(-48);
    StoredMessage mine = listedMessage(5, alice, "Re: Lunch on Friday?", "Alice", alice, -24);
    StoredMessage last = listedMessage(6, alice, "Re: Lunch on Friday?", "Ann Lee", "ann@example.org", -1);
    // Out of date order on purpose: the reader sorts them.
    model->conversation = {last, first, mine};
    // Bodies are found by the row id of their message, so the keys 2, 5 and 6 must match the ids
    // above.
    model->conversationBodies = {
        {2, textBody(2, "Shall we try the new place?")},
        {5,
         textBody(5, "Yes, noon works.\n\nOn Mar 13, 2026, Ann Lee wrote:\n> Shall we try the new place?")},
        {6, textBody(6, "Great, see you there.\n\n> Yes, noon works.")},
    };
    ui->focus = TerminalUI::Focus::reader;
    const std::string text = frame(100, 40);
    std::string separator;
    // The leading line and space are part of the text searched for, so a rule longer than 40
    // columns still counts once.
    for (int i = 0; i < 40; ++i) {
        separator += "─";
    }
    // Three messages have two boundaries between them.
    EXPECT_EQ(countOf(text, "│ " + separator), 2);
    EXPECT_NE(text.find("│ Ann Lee · Mar 12, 2026, 9:00\u202fAM"), std::string::npos) << text;
    EXPECT_NE(text.find("│ You · Mar 13, 2026, 9:00\u202fAM"), std::string::npos) << text;
    EXPECT_NE(text.find("│ Ann Lee · Mar 14, 2026, 8:00\u202fAM"), std::string::npos) << text;
    // One quote has an "On … wrote:" line above it and the other is bare; both must fold.
    EXPECT_EQ(countOf(text, "[quoted text hidden]"), 2);
    EXPECT_EQ(text.find("> Yes, noon works."), std::string::npos);
    // Messages 2, 5 and 6 are in date order, oldest first, although the model holds them as 6, 2,
    // 5.
    EXPECT_LT(text.find("Shall we try"), text.find("Yes, noon works."));
    EXPECT_LT(text.find("Yes, noon works."), text.find("Great, see you there."));

    // A body still being fetched.
    model->conversationBodies.mutate([](auto& bodies) { bodies.erase(6); });
    EXPECT_EQ(countOf(frame(100, 40), "Loading…"), 1);
}

TEST_F(Render, TheReaderShowsHeadersNotesAndAttachments) {
    // 79 columns with the reader focused: the reader alone, with room for every hint.
    ui->focus = TerminalUI::Focus::reader;
    std::string text = frame(79, 30);
    // These values come from the seeded message 2: 20 hours after 9:00 on 14 March is 5:00 on the
    // 15th, and 12'300 bytes read as 12 KB.
    for (const char* expected :
         {"From  Ann Lee <ann@example.org>", "Date  March 15, 2026 at 5:00\u202fAM", "+ menu.pdf  12 KB",
          "Open or save attachments in the app.", "1 tracker removed · images not loaded",
          " r  Reply   a  Reply all   f  Forward   e  Archive   #  Trash   s  Flag"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    // One account: no "To" line naming it.
    EXPECT_EQ(text.find("To    "), std::string::npos);

    // An account that cannot send gets no reply hints, and a second account names the receiving one.
    addAccount("bob@example.net", "Bob", false);
    // Entry 1 is the open message. Its new account was added without an SMTP server, so Reply,
    // Reply all and Forward go while Archive, Trash and Flag remain.
    model->messages.mutate([](ListedMessages& list) { list[1].accountID = "bob@example.net"; });
    text = frame(79, 30);
    EXPECT_EQ(text.find("Reply"), std::string::npos) << text;
    EXPECT_EQ(text.find("Forward"), std::string::npos);
    EXPECT_NE(text.find(" e  Archive   #  Trash   s  Flag"), std::string::npos) << text;
    EXPECT_NE(text.find("To    Bob"), std::string::npos);
}

// With 100 lines and 19 of them visible, the furthest offset is 100 − 19 = 81. The percentage is
// the last visible line over the total: 81 + 19 gives 100%, and 0 + 19 gives 19%.
TEST_F(Render, TheReaderScrollStopsAtTheLastPage) {
    std::string hundred;
    // 3 lines of heading, 3 of headers and blank, the text, a blank: 100 lines in all.
    for (int n = 1; n <= 93; ++n) {
        hundred += "line " + std::to_string(n) + "\n";
    }
    // The new body also replaces the one with the tracker note, and the attachments are emptied
    // below; their lines would upset the count of 100.
    model->conversationBodies = {{2, textBody(2, hundred)}};
    model->attachments = {};
    ui->focus = TerminalUI::Focus::reader;
    // 79 × 24 shows the reader alone: 20 rows of pane, 19 of them for lines.
    ui->readerScroll = 500;
    const std::vector<std::string> rows = linesOf(frame(79, 24));
    // Rendering writes the corrected offset back, so a later scroll up starts from 81 and not from
    // 500.
    EXPECT_EQ(ui->readerScroll, 81);
    EXPECT_TRUE(rows.at(21).ends_with(" 100%")) << rows.at(21);
    EXPECT_NE(rows.at(20).find("line 93"), std::string::npos);
    ui->readerScroll = 0;
    EXPECT_TRUE(linesOf(frame(79, 24)).at(21).ends_with(" 19%"));
}

// Each line break, "\r\n" included, becomes " · ", and the one at the end leaves no separator
// behind. Row 29 is the last of 30.
TEST_F(Render, AnErrorOfSeveralLinesShowsOnTheFootersOneLine) {
    model->lastError = std::string("Could not archive \"Lunch\"\r\nCould not flag \"Trip\"\n");
    const std::vector<std::string> rows = linesOf(frame(100, 30));
    EXPECT_EQ(rows.at(29), " Could not archive \"Lunch\" · Could not flag \"Trip\"") << rows.at(29);
}

// The answer must replace both the rows and the "No matches." text, which would wrongly say that
// the search had run.
TEST_F(Render, ASearchTheStoreRefusedShowsItsAnswerWhereTheRowsWouldBe) {
    model->searchText = std::string("the the");
    model->searchFailure = std::string("This search is too broad: its words are in too many messages. Add a "
                                       "rarer word, or a filter such as from:, is:unread or newer_than:7d.");
    // The list is 39 columns wide at 100: the answer wraps within it, every word kept.
    const std::vector<std::string> rows = linesOf(frame(100, 30));
    std::string shown;
    for (std::size_t row = 2; row < 8; ++row) {
        // Keeps the part left of the first vertical line, which is the list pane in this layout.
        const std::string line = rows.at(row).substr(0, rows.at(row).find("│"));
        // Measured in terminal columns, since bytes and columns differ outside ASCII.
        EXPECT_LE(TextWidth::width(line), 39) << line;
        shown += line;
    }
    std::string words;
    std::istringstream stream(shown);
    // Splitting at white space and joining with single spaces undoes the wrapping and the padding,
    // so the result can be compared with the whole message.
    for (std::string word; stream >> word;) {
        words += (words.empty() ? "" : " ") + word;
    }
    EXPECT_EQ(words, *model->searchFailure.get());
    EXPECT_EQ(frame(100, 30).find("No matches."), std::string::npos);
}

// Pressing a key brings the key hints back without the test touching the status; setting a new
// status shows it again.
TEST_F(Render, TheFooterShowsTheModelsStatusUntilTheNextKeyLikeANotice) {
    const auto footer = [&] { return linesOf(frame(100, 30)).at(29); };
    model->loadingOlder = true;
    EXPECT_EQ(footer(), " Loading older mail\u2026");
    model->loadingOlder = false;
    model->status = std::string("200 new for alice@example.com");
    EXPECT_EQ(footer(), " 200 new for alice@example.com");
    ASSERT_TRUE(ui->handleKey(Key::character("j")));
    EXPECT_TRUE(footer().starts_with(" j/k move")) << footer();
    model->status = std::string("3 new for alice@example.com");
    EXPECT_EQ(footer(), " 3 new for alice@example.com");
}

// The subject is longer than the pane, so it has to be shortened to leave room for the mark. The
// ellipsis directly before " on server" proves that the cut comes first and the mark is whole.
TEST_F(Render, TheOnServerMarkKeepsClearOfTheSubject) {
    ListedMessages list = model->messages.get();
    list[0].subject = "Ancient message from the server archives of the year 2019";
    list[0].snippet.clear();
    model->messages = list;
    // The mark is chosen by message id; 1 is the first row.
    model->foundOnServer = std::set<std::int64_t>{1};
    // 100 columns with the list focused: a list pane of 40 columns under the tabs; the subject's row is
    // row 5.
    const std::string row = linesOf(frame(100, 30)).at(5);
    EXPECT_NE(row.find("\u2026 on server"), std::string::npos) << row;
    EXPECT_NE(row.find("Ancient message from"), std::string::npos) << row;
}

TEST_F(Render, AnHTMLBodyShowsItsTextAndFollowsAChange) {
    StoredBody body;
    body.messageRowID = 2;
    body.html = "<html><body><p>First <b>version</b></p></body></html>";
    model->conversationBodies = {{2, body}};
    ui->focus = TerminalUI::Focus::reader;
    EXPECT_NE(frame(79, 24).find("First version"), std::string::npos);
    // Rendered again with the same body: a second drawing must give the same text as the first.
    EXPECT_NE(frame(79, 24).find("First version"), std::string::npos);
    // The row id stays 2 and only the HTML differs, so text kept by id alone would still read
    // "First version".
    body.html = "<html><body><p>Second <i>version</i></p></body></html>";
    model->conversationBodies = {{2, body}};
    const std::string text = frame(79, 24);
    EXPECT_NE(text.find("Second version"), std::string::npos) << text;
    EXPECT_EQ(text.find("First"), std::string::npos);
}

// With the cursor on row 9, the first two of the ten rows are pushed off the top, and Trash lands
// on the last pane row, screen row 9.
TEST_F(Render, TheSidebarScrollsToKeepItsCursorInView) {
    // 40 × 12 has 8 rows of pane for the 10 rows of the sidebar; the last is Trash.
    ui->focus = TerminalUI::Focus::sidebar;
    ui->sidebarIndex = 9;
    const Canvas bottom = ui->render(40, 12);
    EXPECT_NE(bottom.plainText().find("Trash"), std::string::npos) << bottom.plainText();
    EXPECT_TRUE(bottom.cell(5, 9).style.reverse);
    EXPECT_EQ(bottom.plainText().find("MAILBOXES"), std::string::npos);
    ui->sidebarIndex = 1;
    const std::string top = ui->render(40, 12).plainText();
    EXPECT_NE(top.find("MAILBOXES"), std::string::npos);
    EXPECT_EQ(top.find("Trash"), std::string::npos);
}

// Stops count display columns, not bytes or characters. "中文" is two characters but four columns,
// so its tab adds four spaces, as after "Name"; "abcdefgh" ends right on a stop, so its tab adds a
// full eight.
TEST_F(Render, TabsInAMailLineUpAtStopsOfEightColumns) {
    model->conversationBodies = {{2, textBody(2, "Name\tValue\n中文\t1\tx\nabcdefgh\tend")}};
    ui->focus = TerminalUI::Focus::reader;
    const std::string text = frame(79, 24);
    for (const char* expected : {"Name    Value", "中文    1       x", "abcdefgh        end"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

// Each message takes three rows. Id 110 is entry 9, and the list scrolls just far enough to show
// it last on the page: entries 7, 8 and 9, which are Subjects 8 to 10.
TEST_F(Render, TheListPagesToKeepTheSelectionInView) {
    std::vector<StoredMessage> many;
    for (int n = 1; n <= 12; ++n) {
        many.push_back(
            listedMessage(100 + n, alice, "Subject " + std::to_string(n), "Sender", "s@example.org", -n));
    }
    // A folder without inbox tabs, so that the whole pane holds messages.
    model->selectedFolder = FolderRef::folder(alice, "Archive");
    model->messages = many;
    model->conversationInfo = {};
    // 79 × 13: a pane of 9 rows holds a page of 3.
    model->selection = std::set<std::int64_t>{110};
    std::string text = frame(79, 13);
    EXPECT_EQ(ui->listTop, 7);
    EXPECT_NE(text.find("Subject 8"), std::string::npos);
    EXPECT_NE(text.find("Subject 10"), std::string::npos);
    EXPECT_EQ(text.find("Subject 11"), std::string::npos);
    const Canvas page = ui->render(79, 13);
    // The pane starts at screen row 2, so the third message begins at 2 + 2 × 3 = 8, and row 5
    // belongs to the second.
    EXPECT_TRUE(page.cell(0, 8).style.reverse);
    EXPECT_FALSE(page.cell(0, 5).style.reverse);

    model->selection = std::set<std::int64_t>{101};
    text = frame(79, 13);
    EXPECT_EQ(ui->listTop, 0);
    // The newline keeps this from matching Subjects 10 to 12.
    EXPECT_NE(text.find("Subject 1\n"), std::string::npos);
}

// Rows 4, 7 and 10 begin the first three messages, as the tabs stand above them and each message
// takes three rows. The seeded flags decide the marks: the first is unread and the third is
// flagged.
TEST_F(Render, CellsCarryTheStylesOfTheirUse) {
    const Canvas listFocused = ui->render(100, 30);
    const Canvas::Cell& product = listFocused.cell(1, 0);
    EXPECT_EQ(product.character, "t");
    EXPECT_TRUE(product.style.bold);
    EXPECT_EQ(product.style.foreground, Style::Color::cyan);
    // Below the tab row: the unread marker of the first row, the selected second row in reverse video.
    EXPECT_EQ(listFocused.cell(1, 4).character, "●");
    EXPECT_EQ(listFocused.cell(1, 4).style.foreground, Style::Color::cyan);
    EXPECT_TRUE(listFocused.cell(3, 4).style.bold);
    EXPECT_TRUE(listFocused.cell(5, 7).style.reverse);
    EXPECT_TRUE(listFocused.cell(5, 8).style.reverse);
    // The third row of the selected message is the gap before the next one and stays plain.
    EXPECT_FALSE(listFocused.cell(5, 9).style.reverse);
    EXPECT_EQ(listFocused.cell(1, 10).character, "⚑");
    EXPECT_EQ(listFocused.cell(1, 10).style.foreground, Style::Color::yellow);

    ui->focus = TerminalUI::Focus::reader;
    const Canvas readerFocused = ui->render(100, 30);
    // The selection stays visible while another pane has the focus, but in gray, so that reverse
    // video marks the pane that takes the keys.
    EXPECT_FALSE(readerFocused.cell(5, 7).style.reverse);
    EXPECT_EQ(readerFocused.cell(5, 7).style.background, Style::Color::gray);

    // The selected tab is bold, underlined and cyan; the others dim.
    // (Choosing a tab reloads the list, which is empty without a store.)
    model->inboxTab = MailCategory::updates;
    const Canvas tabs = ui->render(100, 30);
    EXPECT_EQ(tabs.cell(10, 2).character, "U");
    EXPECT_TRUE(tabs.cell(10, 2).style.underline);
    EXPECT_TRUE(tabs.cell(1, 2).style.dim);
}

// Subject, sender and body each carry a sequence that would act on the terminal if written as it
// is. The control characters must go, while the printable rest may remain as harmless-looking
// text.
TEST_F(Render, MailTextReachesTheTerminalWithoutItsControlSequences) {
    model->messages.mutate([](ListedMessages& list) {
        list[1].subject = "Lunch\x1b]0;x\x07 plans";
        list[1].fromName = "Ann\x1b[31m Lee";
    });
    model->conversationBodies = {{2, textBody(2, "Before\x1b[2Jafter \xc2\x9b"
                                                 "6n end")}};
    ui->focus = TerminalUI::Focus::list;
    const std::string output = ui->render(120, 30).ansiText();
    // Takes out the sequences the frame itself uses: cursor home, moves to the start of a row, and
    // styles that begin with a reset. An escape character still left must have come from the mail.
    const std::string stripped =
        std::regex_replace(output, std::regex("\x1b\\[(H|[0-9]+;1H|0(;[0-9]+)*m)"), std::string());
    EXPECT_EQ(stripped.find('\x1b'), std::string::npos);
    EXPECT_EQ(stripped.find('\x07'), std::string::npos);
    // C2 9B is the UTF-8 form of U+009B, a single control character that means the same as ESC [.
    EXPECT_EQ(stripped.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(stripped.find("Before[2Jafter 6n end"), std::string::npos);
}

} // namespace
} // namespace tolvex::test
