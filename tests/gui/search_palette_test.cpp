// The search palette: its key state machine on its own, then the widget over a seeded store (typing,
// the arrow keys, Return, Escape, the backdrop, the "All results" line, focus and odd input).
#include "gui/logic/search_palette.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/search/all_results_line.h"
#include "gui/search/clear_button.h"
#include "gui/search/filter_chip.h"
#include "gui/search/search_filter_row.h"
#include "gui/search/search_modal.h"
#include "gui/search/search_result_row.h"
#include "gui/seeded_store.h"
#include "gui/shell_fixture.h"
#include "gui/theme_environment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tolvex {
namespace {

using Key = SearchPalette::Key;
using Command = SearchPalette::Command;

// Ids and subjects count from 1, so the message at index 2 is "Message 3" with id 3.
std::vector<StoredMessage> messages(std::size_t count) {
    std::vector<StoredMessage> made(count);
    for (std::size_t index = 0; index < count; ++index) {
        made[index].id = static_cast<std::int64_t>(index + 1);
        made[index].subject = "Message " + std::to_string(index + 1);
    }
    return made;
}

// Stands in for the store search: it notes every text and limit it is called with and returns as
// many made-up messages as results says.
struct Recorder {
    std::size_t results = 3;
    std::vector<std::pair<std::string, std::size_t>> calls;
    SearchPalette::LocalSearch search() {
        // The function keeps a pointer to the recorder, so the recorder must outlive the palette.
        // It reads results at the time of the call, so a changed count takes effect with the next
        // search.
        return [this](const std::string& text, std::size_t limit) {
            calls.emplace_back(text, limit);
            return messages(results);
        };
    }
};

TEST(SearchPaletteKeys, ArrowsReturnAndEscape) {
    Recorder recorder;
    recorder.results = 0;
    SearchPalette palette(recorder.search());
    palette.start("");
    // Down on no results is not handled and leaves no highlight.
    EXPECT_EQ(palette.press(Key::down), (SearchPalette::KeyResult{false, {}}));
    EXPECT_EQ(palette.index(), std::nullopt);
    EXPECT_EQ(palette.press(Key::up), (SearchPalette::KeyResult{false, {}}));
    // Return is useful even when nothing was found: it asks for all results, with 0 as the unused
    // row index.
    EXPECT_EQ(palette.press(Key::returnKey).command, (Command{Command::Kind::allResults, 0}));

    recorder.results = 3;
    // The new count of 3 becomes visible here, because a changed draft makes the palette search
    // again.
    palette.setDraft("inv");
    // The first Down goes from no highlight to row 0, and the fourth stays on row 2, the last one,
    // instead of wrapping round. It still counts as handled.
    const std::optional<std::size_t> afterDowns[] = {0, 1, 2, 2};
    for (const std::optional<std::size_t> expected : afterDowns) {
        EXPECT_TRUE(palette.press(Key::down).handled);
        EXPECT_EQ(palette.index(), expected);
    }
    EXPECT_EQ(palette.press(Key::returnKey), (SearchPalette::KeyResult{true, {Command::Kind::open, 2}}));
    EXPECT_TRUE(palette.press(Key::up).handled);
    EXPECT_EQ(palette.index(), 1U);
    // The highlight is on row 1, so these two presses take it to row 0 and then off the list.
    EXPECT_TRUE(palette.press(Key::up).handled);
    EXPECT_TRUE(palette.press(Key::up).handled);
    EXPECT_EQ(palette.index(), std::nullopt);
    // From no highlight Up goes on to the field.
    EXPECT_FALSE(palette.press(Key::up).handled);
    EXPECT_EQ(palette.submit(), (Command{Command::Kind::allResults, 0}));

    // Typing clears the highlight, so Return takes all results again.
    palette.press(Key::down);
    // The search returns three rows again, so it is the new text, not a shorter list, that removes
    // the highlight.
    palette.setDraft("invo");
    EXPECT_EQ(palette.index(), std::nullopt);
    EXPECT_EQ(palette.submit(), (Command{Command::Kind::allResults, 0}));
    EXPECT_EQ(palette.press(Key::escape), (SearchPalette::KeyResult{true, {Command::Kind::close, 0}}));
}

TEST(SearchPaletteKeys, EveryNewDraftSearchesAtOnceWithTheLimitSix) {
    Recorder recorder;
    SearchPalette palette(recorder.search());
    palette.start("  invoice ");
    // Setting the same draft again adds no call, which is why three calls are expected from four
    // drafts. The spaces reach the search untrimmed.
    palette.setDraft("  invoice ");
    palette.setDraft("x");
    palette.setDraft("");
    EXPECT_EQ(recorder.calls,
              (std::vector<std::pair<std::string, std::size_t>>{{"  invoice ", 6}, {"x", 6}, {"", 6}}));
}

TEST(SearchPaletteKeys, QueryAndAllResultsLabel) {
    // The label shows the draft without outer blanks, while holdsQuery() asks whether there is
    // anything to search for. A filter with no value, such as "from:", and a lone quote mark are
    // not queries, though their labels still show them.
    const struct {
        const char* draft;
        bool query;
        const char* label;
    } cases[] = {
        {"", false, "All results for \"\""},
        {" \t ", false, "All results for \"\""},
        {"is:unread", true, "All results for \"is:unread\""},
        {"  invoice \t", true, "All results for \"invoice\""},
        {"from:", false, "All results for \"from:\""},
        {"\"", false, "All results for \"\"\""},
    };
    for (const auto& entry : cases) {
        // No search function is given, so start() must cope with that; the query test and the
        // label depend on the draft alone.
        SearchPalette palette(nullptr);
        palette.start(entry.draft);
        EXPECT_EQ(palette.holdsQuery(), entry.query) << entry.draft;
        EXPECT_EQ(palette.allResultsLabel(), entry.label) << entry.draft;
    }
}

// Runs the real modal over the seeded store in a window of 1000 by 700. Closing is checked through
// the model's showSearch flag rather than through the modal's visibility, as the modal may stay
// visible while it fades out.
class SearchPaletteWidget : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useTemporaryThemeSettings();
        test::qtApplication();
    }

    // The outside button is there for the focus test, as something in the window that isn't part
    // of the modal. The modal is made before the window is shown, and open() is what brings it up
    // for a test.
    void SetUp() override {
        seeded.showIn(*model);
        window.resize(1000, 700);
        outside = new QPushButton(QStringLiteral("Outside"), &window);
        outside->setGeometry(10, 10, 80, 24);
        modal = new SearchModal(model, &window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void open() {
        model->showSearch = true;
        // Hiding first makes the next show() a real one, even when an earlier close has left the
        // modal visible. Tests that open it twice depend on this.
        modal->hide();
        modal->show();
        QCoreApplication::processEvents();
    }

    void type(const char* keys) { QTest::keyClicks(modal->field(), QString::fromUtf8(keys)); }

    // Gives the subjects from top to bottom, so comparisons check the order of the results as well
    // as what was found.
    std::vector<std::string> subjects() const {
        std::vector<std::string> shown;
        for (SearchResultRow* const row : modal->resultRows()) {
            shown.push_back(row->subjectText().toStdString());
        }
        return shown;
    }

    std::vector<bool> highlights() const {
        std::vector<bool> shown;
        for (SearchResultRow* const row : modal->resultRows()) {
            shown.push_back(row->highlighted());
        }
        return shown;
    }

    // Declaration order is construction order: the model needs the fixture and the loop, and the
    // store needs the fixture's folder. The model is also declared before the window, so it is
    // still there when the window destroys the modal.
    test::ShellFixture fixture;
    QtRunLoop loop;
    std::shared_ptr<AppModel> model = AppModel::make(fixture.environment(loop));
    test::SeededStore seeded{fixture.folder};
    QWidget window;
    QPushButton* outside = nullptr;
    SearchModal* modal = nullptr;
};

TEST_F(SearchPaletteWidget, TypingSearchesOnEveryKeystroke) {
    Recorder recorder;
    modal->setLocalSearch(recorder.search());
    open();
    // Opening the palette can run a search of its own, so the record is emptied to leave just the
    // keystrokes.
    recorder.calls.clear();
    type("inv");
    EXPECT_EQ(recorder.calls,
              (std::vector<std::pair<std::string, std::size_t>>{{"i", 6}, {"in", 6}, {"inv", 6}}));
    // The three rows come from the recorder's default count and not from the seeded store, which
    // this test has replaced.
    EXPECT_EQ(modal->resultRows().size(), 3);
    EXPECT_EQ(modal->filterRow()->text(), "inv");
    EXPECT_TRUE(modal->clearButton()->isVisible());

    QTest::keyClick(modal->field(), Qt::Key_Down);
    QTest::keyClick(modal->field(), Qt::Key_Down);
    // Two presses of Down lead to row 1, so one row at a time carries the highlight.
    EXPECT_EQ(highlights(), (std::vector<bool>{false, true, false}));
    // Keys typed while a row is highlighted still go to the field: the draft grows to "invo" and
    // the highlight is gone.
    type("o");
    EXPECT_EQ(highlights(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(modal->field()->text().toStdString(), "invo");

    modal->clearButton()->click();
    // The clear button works like any other edit: it starts a search for the empty draft and then
    // hides itself, as there is nothing left to clear.
    EXPECT_EQ(recorder.calls.back(), (std::pair<std::string, std::size_t>{"", 6}));
    EXPECT_TRUE(modal->field()->text().isEmpty());
    EXPECT_FALSE(modal->clearButton()->isVisible());
}

TEST_F(SearchPaletteWidget, ComingUpTakesTheListSearchAndItsResults) {
    model->searchText = std::string("dinner");
    open();
    EXPECT_EQ(modal->field()->text().toStdString(), "dinner");
    EXPECT_TRUE(modal->field()->hasFocus());
    // The draft is taken over from the list's search and searched on opening, so the results are
    // there without a key being pressed.
    EXPECT_EQ(subjects(), (std::vector<std::string>{"Re: Dinner on Friday?", "Dinner on Friday?"}));
    ASSERT_TRUE(modal->allResultsLine()->isVisible());
    EXPECT_EQ(modal->allResultsLine()->label().toStdString(), "All results for \"dinner\"");
    EXPECT_FALSE(modal->hintLabel()->isVisible());
    EXPECT_EQ(modal->card()->width(), 620);
    EXPECT_EQ(modal->card()->y(), 90);
    // The card is centred across the window: (1000 - 620) / 2 puts its left edge at 190. Its top
    // is at a fixed 90.
    EXPECT_EQ(modal->card()->x(), (1000 - 620) / 2);
    EXPECT_EQ(modal->geometry(), window.rect());

    // The card fits what it holds, at once.
    const int withResults = modal->card()->height();
    // No events are handled between this change and the checks, so the card has to take its new
    // height inside the call itself.
    modal->field()->setText(QString());
    EXPECT_LT(modal->card()->height(), withResults);
    EXPECT_EQ(modal->card()->height(), modal->card()->heightForWidth(620));
    // The hint takes the place of the results when the draft holds no query.
    EXPECT_TRUE(modal->hintLabel()->isVisible());
    EXPECT_TRUE(modal->resultRows().isEmpty());
}

TEST_F(SearchPaletteWidget, OpenedAgainWhileStillShownItStartsAfresh) {
    model->searchText = std::string("dinner");
    open();
    // The draft is now "dinner more", and the model's search text is still "dinner". That
    // difference shows below whether the palette really started again.
    type(" more");
    QTest::keyClick(modal->field(), Qt::Key_Down);
    // Closed and opened again while its fade-out still shows it.
    model->showSearch = false;
    // No events run between closing and opening, so the modal hasn't been hidden in the meantime
    // and can't depend on a new show event to reset itself.
    model->showSearch = true;
    QCoreApplication::processEvents();
    EXPECT_EQ(modal->field()->text().toStdString(), "dinner");
    // The highlight is gone as well as the typed text, and the two results for "dinner" are back.
    EXPECT_EQ(modal->palette().index(), std::nullopt);
    EXPECT_EQ(modal->resultRows().size(), 2);
}

TEST_F(SearchPaletteWidget, ReturnOpensTheHighlightedRow) {
    open();
    type("photos");
    ASSERT_EQ(subjects(), (std::vector<std::string>{"Photos from the trip"}));
    // The id is copied while the row still exists, since opening the message closes the palette.
    const std::int64_t id = *modal->resultRows()[0]->message().id;
    // Without this press Return would hand the draft to the list instead of opening a message.
    QTest::keyClick(modal->field(), Qt::Key_Down);
    QTest::keyClick(modal->field(), Qt::Key_Return);
    EXPECT_FALSE(model->showSearch.get());
    ASSERT_TRUE(model->selectedMessage().has_value());
    EXPECT_EQ(model->selectedMessage()->id, id);
}

TEST_F(SearchPaletteWidget, ClickingARowOpensIt) {
    open();
    type("receipt");
    ASSERT_EQ(modal->resultRows().size(), 1);
    const std::int64_t id = *modal->resultRows()[0]->message().id;
    // A click opens the row directly, without a highlight being set first.
    QTest::mouseClick(modal->resultRows()[0], Qt::LeftButton);
    EXPECT_FALSE(model->showSearch.get());
    ASSERT_TRUE(model->selectedMessage().has_value());
    EXPECT_EQ(model->selectedMessage()->id, id);
}

TEST_F(SearchPaletteWidget, ReturnWithoutHighlightHandsTheUntrimmedDraftToTheList) {
    open();
    type("  dinner ");
    EXPECT_EQ(modal->allResultsLine()->label().toStdString(), "All results for \"dinner\"");
    QTest::keyClick(modal->field(), Qt::Key_Return);
    EXPECT_FALSE(model->showSearch.get());
    // The label is trimmed for reading, but the list gets the draft exactly as typed, spaces
    // included. It still finds both dinner messages.
    EXPECT_EQ(model->searchText.get(), "  dinner ");
    EXPECT_EQ(model->messages->size(), 2U);

    // The line's click does the same.
    open();
    // The field opens with the previous search in it, so the text is replaced as a whole rather
    // than typed after it.
    modal->field()->setText(QStringLiteral("is:unread"));
    ASSERT_TRUE(modal->allResultsLine()->isVisible());
    modal->allResultsLine()->click();
    EXPECT_EQ(model->searchText.get(), "is:unread");
    EXPECT_FALSE(model->showSearch.get());
}

TEST_F(SearchPaletteWidget, EscapeAndTheBackdropCloseWithoutTouchingTheListSearch) {
    model->searchText = std::string("dinner");
    open();
    // The draft must differ from the list's search, or the check below couldn't tell whether
    // closing had handed it over.
    type(" more");
    QTest::keyClick(modal->field(), Qt::Key_Escape);
    EXPECT_FALSE(model->showSearch.get());
    EXPECT_EQ(model->searchText.get(), "dinner");

    open();
    type("x");
    // The card begins at x 190, so a point at x 30 lies on the backdrop. It is also well below the
    // outside button.
    QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(30, 400));
    EXPECT_FALSE(model->showSearch.get());
    EXPECT_EQ(model->searchText.get(), "dinner");

    // A click on the card does not close; Escape on a chip does.
    open();
    // The click is sent to the modal itself and not to the card, so the modal has to tell from the
    // position that the card was hit.
    QTest::mouseClick(modal, Qt::LeftButton, {}, modal->card()->geometry().center());
    EXPECT_TRUE(model->showSearch.get());
    QWidget* const chip = modal->filterRow()->chips().first();
    // With the focus on a chip the field doesn't see the key, so this covers Escape from elsewhere
    // in the card.
    chip->setFocus();
    QTest::keyClick(chip, Qt::Key_Escape);
    EXPECT_FALSE(model->showSearch.get());
    EXPECT_EQ(model->searchText.get(), "dinner");
}

TEST_F(SearchPaletteWidget, FocusStaysInside) {
    // Widgets have keyboard focus just while their window is active, so the focus checks need an
    // active window first.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    open();
    ASSERT_TRUE(modal->field()->hasFocus());
    // The focus is back in the field as soon as the call returns, without events being handled in
    // between.
    outside->setFocus();
    EXPECT_TRUE(modal->field()->hasFocus());
    // Twelve presses are meant to carry the focus past the last control and round again. Each
    // press goes to whichever widget has the focus then, and the modal must contain the one that
    // gets it next.
    for (int press = 0; press < 12; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(modal->isAncestorOf(QApplication::focusWidget())) << press;
    }
    // Closed, the rest of the window may have it again.
    model->showSearch = false;
    // This is checked straight after closing, so the focus must be released as soon as the flag
    // changes and not when the modal has finished hiding.
    outside->setFocus();
    EXPECT_TRUE(outside->hasFocus());
}

TEST_F(SearchPaletteWidget, OddInputIsSearchedWithoutError) {
    open();
    // The drafts include an unclosed quote, very long input and plain punctuation. An empty pair
    // of quotes is the one entry that holds no query.
    const struct {
        std::string draft;
        bool query;
    } cases[] = {
        {"\"dinner on", true},
        {std::string(5000, 'a'), true},
        {[] {
             // Builds a thousand different words, from "w0" to "w999", with a space after each.
             std::string words;
             for (int index = 0; index < 1000; ++index) {
                 words += "w" + std::to_string(index) + " ";
             }
             return words;
         }(),
         true},
        {"is:unread", true},
        {"is:unread has:attachment newer_than:1y", true},
        {"\"\"", false},
        {"???", true},
    };
    for (const auto& entry : cases) {
        modal->field()->setText(QString::fromStdString(entry.draft));
        // The "All results" line and the hint exclude each other, so both are checked against the
        // same flag. Failure messages quote at most 40 characters because one draft is 5000 long.
        EXPECT_EQ(modal->allResultsLine()->isVisible(), entry.query) << entry.draft.substr(0, 40);
        EXPECT_EQ(modal->hintLabel()->isVisible(), !entry.query) << entry.draft.substr(0, 40);
    }
    modal->field()->setText(QStringLiteral("\"dinner on"));
    // The unclosed quote still searches for the words after it and finds the same two messages as
    // "dinner" does.
    EXPECT_EQ(subjects(), (std::vector<std::string>{"Re: Dinner on Friday?", "Dinner on Friday?"}));
    modal->field()->setText(QStringLiteral("is:unread"));
    EXPECT_EQ(modal->resultRows().size(), 3);
    // Odd input must not leave an error in the model, which would be easy to miss if just the rows
    // were checked.
    EXPECT_TRUE(model->lastError->has_value() == false);
}

TEST_F(SearchPaletteWidget, ResultRowsShowTheMessage) {
    open();
    type("is:unread");
    ASSERT_EQ(modal->resultRows().size(), 3);
    // The filter is checked on the messages themselves, so three rows of the wrong kind wouldn't
    // pass.
    for (SearchResultRow* const row : modal->resultRows()) {
        EXPECT_FALSE(row->message().seen);
    }
    // The keys are added to what is there, giving "is:unread code": the filter and the word must
    // both match, which leaves one row.
    type(" code");
    ASSERT_EQ(modal->resultRows().size(), 1);
    EXPECT_EQ(modal->resultRows()[0]->senderLine().toStdString(), "Sign-in  \u00B7  INBOX");
    // The draft ends in "codex" now, which matches nothing, so the rows go away instead of staying
    // from the last search.
    type("x");
    EXPECT_TRUE(modal->resultRows().isEmpty());
    modal->field()->setText(QStringLiteral("receipt"));
    ASSERT_EQ(modal->resultRows().size(), 1);
    // A sender without name shows the address.
    EXPECT_EQ(modal->resultRows()[0]->senderLine().toStdString(), "billing@shop.example  \u00B7  INBOX");

    // This row is built without the palette or the store. Its empty subject is shown as a
    // placeholder, so the row never has a blank line.
    StoredMessage blank;
    blank.fromAddress = "someone@example.org";
    blank.mailbox = "Archive";
    const SearchResultRow row(blank);
    EXPECT_EQ(row.subjectText().toStdString(), "(no subject)");
}

} // namespace
} // namespace tolvex
