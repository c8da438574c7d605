// The filter chips under a search field: their states read from the text, the rewrites of each chip,
// the date labels, and the address suggestions (the lookup's arguments, the first three, and a real
// store's answers).
#include "gui/logic/search_filters.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/search/address_suggestion_row.h"
#include "gui/search/filter_chip.h"
#include "gui/search/search_filter_row.h"
#include "gui/seeded_store.h"
#include "gui/shell_fixture.h"
#include "gui/theme_environment.h"
#include "store/mail_store.h"
#include "store/text/search_query.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using Kind = SearchFilters::Chip::Kind;

// The rewrites share a pattern: the text is split at blanks outside quotes, the tokens the chip
// replaces are dropped, a new token goes to the end, and the rest is joined by single blanks.
// "invoice is:read" thus becomes "invoice is:unread", and even the date choice that was already
// active moves to the end.
TEST(FilterRowText, EveryChipRewritesTheText) {
    // Synonyms decide whether a toggle switches on or off. is:starred counts as flagged, so the
    // toggle just removes it. has:files counts as an attachment, so the toggle drops every has:
    // token; has:link does not count, so "x has:link" switches on and has:link is replaced by
    // has:attachment.
    const struct {
        const char* what;
        std::string text;
        // std::function lets the one-argument rewrites stand here directly, while those that need
        // an address or a date choice are wrapped in a lambda. Date choices count from 0, so 1 is
        // 30 days and 3 is a year; std::nullopt is any time.
        std::function<std::string(const std::string&)> action;
        // Quotes survive where the value has a blank in it: "sales team" keeps them and "invoice"
        // loses them. An opening quote without a partner runs to the end of the text and is closed
        // in the result.
        std::string result;
    } cases[] = {
        {"From… on an empty text", "", SearchFilters::startFrom, "from:"},
        {"From… after one word", "invoice", SearchFilters::startFrom, "invoice from:"},
        {"From… replaces a bare from:", "from: invoice", SearchFilters::startFrom, "invoice from:"},
        {"a From chip removes its token whatever its case, others stay",
         "FROM:Bob@Example.com invoice from:ann@x.org",
         [](const std::string& text) { return SearchFilters::removeFrom(text, "bob@example.com"); },
         "invoice from:ann@x.org"},
        {"unread over is:read", "invoice is:read", SearchFilters::toggleUnread, "invoice is:unread"},
        {"unread switched off", "is:UNREAD invoice", SearchFilters::toggleUnread, "invoice"},
        {"unread switched on", "invoice", SearchFilters::toggleUnread, "invoice is:unread"},
        {"flagged removes is:starred and adds nothing", "a is:starred b", SearchFilters::toggleFlagged,
         "a b"},
        {"flagged normalises runs of blanks", "a   b \t  c", SearchFilters::toggleFlagged,
         "a b c is:flagged"},
        {"attachment removes every has: token", "has:files x has:link", SearchFilters::toggleAttachment, "x"},
        {"attachment switched on", "x has:link", SearchFilters::toggleAttachment, "x has:attachment"},
        {"last year replaces newer_than:2w at the end", "newer_than:2w invoice",
         [](const std::string& text) { return SearchFilters::chooseDate(text, 3); }, "invoice newer_than:1y"},
        {"the active choice moves to the end", "newer_than:30d invoice",
         [](const std::string& text) { return SearchFilters::chooseDate(text, 1); },
         "invoice newer_than:30d"},
        {"any time removes it", "invoice newer_than:2w",
         [](const std::string& text) { return SearchFilters::chooseDate(text, std::nullopt); }, "invoice"},
        {"a quoted phrase keeps its quotes", "\"sales team\" x", SearchFilters::toggleFlagged,
         "\"sales team\" x is:flagged"},
        {"a quoted from: value keeps its quotes", "from:\"sales team\"", SearchFilters::toggleFlagged,
         "from:\"sales team\" is:flagged"},
        {"a quoted single word loses them", "\"invoice\"", SearchFilters::toggleFlagged,
         "invoice is:flagged"},
        {"a suggestion drops the free words", "alpha beta is:unread",
         [](const std::string& text) { return SearchFilters::pickSuggestion(text, "Ann@Example.ORG"); },
         "is:unread from:ann@example.org"},
        {"a suggestion keeps a free word with a colon", "to:bob beta",
         [](const std::string& text) { return SearchFilters::pickSuggestion(text, "ann@example.org"); },
         "to:bob from:ann@example.org"},
        {"an unbalanced quote", "\"open quote is:read", SearchFilters::toggleFlagged,
         "\"open quote is:read\" is:flagged"},
    };
    // In the suggestion cases, picking an address drops the plain words, since they were what the
    // user typed to find it. Words with a colon stay, even "to:bob", and the address is written in
    // lower case.
    for (const auto& entry : cases) {
        EXPECT_EQ(entry.action(entry.text), entry.result) << entry.what;
    }
}

TEST(FilterRowText, ChipStatesComeFromTheText) {
    // The true asks for the "From…" chip. The order is fixed: a chip for the from: address, then
    // "From…", unread, flagged, attachment and date.
    const std::vector<SearchFilters::Chip> chips =
        SearchFilters::chips("FROM:Bob@Example.com is:read is:starred has:files newer_than:2w x", true);
    ASSERT_EQ(chips.size(), 6U);
    EXPECT_EQ(chips[0], (SearchFilters::Chip{Kind::from, "From: bob@example.com", "person", true, true,
                                             "bob@example.com"}));
    EXPECT_EQ(chips[1], (SearchFilters::Chip{Kind::startFrom, "From\u2026", "person", false, false, ""}));
    // is:read is the opposite of this chip, so it stays inactive, whereas is:starred and has:files
    // switch on the next two.
    EXPECT_EQ(chips[2], (SearchFilters::Chip{Kind::unread, "Unread", "envelope.badge", false, false, ""}));
    EXPECT_EQ(chips[3], (SearchFilters::Chip{Kind::flagged, "Flagged", "flag", true, false, ""}));
    EXPECT_EQ(chips[4], (SearchFilters::Chip{Kind::attachment, "Attachment", "paperclip", true, false, ""}));
    // 2w is not among the menu's choices, yet the chip is active and names the span in days, so a
    // typed filter is still visible.
    EXPECT_EQ(chips[5], (SearchFilters::Chip{Kind::date, "Last 14 days", "calendar", true, false, ""}));

    // Without suggestions (the list's search bar) there is no "From…"; a bare from: shows no From chip.
    const std::vector<SearchFilters::Chip> plain = SearchFilters::chips("from: is:unread", false);
    // The four are unread, flagged, attachment and date, which makes index 3 the date chip below.
    ASSERT_EQ(plain.size(), 4U);
    EXPECT_EQ(plain[0].kind, Kind::unread);
    EXPECT_TRUE(plain[0].active);
    EXPECT_FALSE(plain[3].active);
    EXPECT_EQ(plain[3].title, "Any time");
}

// Labels go by the number of days the query parser returns, not by the spelling: 3m and 90d share
// "Last 3 months", and 1m reads "Last 30 days". A span without a label of its own gives its days,
// as 5d does, and 0d is the same as no filter.
TEST(FilterRowText, DateLabels) {
    const struct {
        const char* text;
        const char* label;
    } cases[] = {
        {"", "Any time"},
        {"newer_than:7d", "Last 7 days"},
        {"newer_than:1m", "Last 30 days"},
        {"newer_than:2w", "Last 14 days"},
        {"newer_than:3m", "Last 3 months"},
        {"newer_than:90d", "Last 3 months"},
        {"newer_than:1y", "Last year"},
        {"newer_than:5d", "Last 5 days"},
        {"newer_than:0d", "Any time"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(SearchFilters::dateLabel(SearchQuery::parse(entry.text).newerThanDays), entry.label)
            << entry.text;
    }
}

TEST(FilterRowText, SuggestionsAskForSixWithoutTheFromAddressesAndShowThree) {
    // Recording the arguments shows both what the lookup is asked and whether it is asked at all.
    std::vector<SearchFilters::SuggestionRequest> asked;
    std::size_t answer = 5;
    const SearchFilters::AddressLookup lookup =
        [&](const std::string& query, const std::vector<std::string>& excluded, std::int64_t limit) {
            asked.push_back({query, excluded, limit});
            std::vector<AddressSuggestion> found;
            for (std::size_t index = 0; index < answer; ++index) {
                found.push_back({std::nullopt, "person" + std::to_string(index) + "@example.org"});
            }
            return found;
        };
    EXPECT_TRUE(SearchFilters::suggestions("a", lookup).empty());
    // "é" is two bytes but one character, and one character is too short to look up, just like
    // "a". The is: and from: tokens do not add to the search word.
    EXPECT_TRUE(SearchFilters::suggestions("\u00E9 is:unread from:ann", lookup).empty());
    EXPECT_TRUE(asked.empty());

    const std::vector<AddressSuggestion> shown =
        SearchFilters::suggestions("from:Ann@x.org al is:unread", lookup);
    ASSERT_EQ(shown.size(), 3U);
    EXPECT_EQ(shown[2].address, "person2@example.org");
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0], (SearchFilters::SuggestionRequest{"al", {"ann@x.org"}, 6}));

    // With fewer than three answers the list is simply shorter.
    answer = 2;
    EXPECT_EQ(SearchFilters::suggestions("al", lookup).size(), 2U);
    const SearchFilters::AddressLookup failing = [](const std::string&, const std::vector<std::string>&,
                                                    std::int64_t) -> std::vector<AddressSuggestion> {
        // A lookup that throws must end in an empty list: suggestions are an extra, and the
        // exception must not reach the search field.
        throw std::runtime_error("database is locked");
    };
    EXPECT_TRUE(SearchFilters::suggestions("al", failing).empty());
}

// The row under test is fed through a text writer, so a click goes the full way: the chip rewrites
// the text, the writer records it and hands it back, and the chips are then read from the new
// text.
class FilterRow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useTemporaryThemeSettings();
        test::qtApplication();
    }

    // A row whose writer hands the text back, as a binding does.
    std::unique_ptr<SearchFilterRow> row(bool suggestions) {
        auto made = std::make_unique<SearchFilterRow>(model, suggestions);
        // The writer holds a plain pointer because the unique_ptr is moved out to the caller,
        // while the widget itself stays where it is. It also captures the fixture, so the row must
        // not outlive the test.
        SearchFilterRow* const shown = made.get();
        made->setTextWriter([this, shown](const std::string& text) {
            written.push_back(text);
            shown->setText(text);
        });
        return made;
    }

    // Reduces the suggestion rows to their addresses in display order, so tests can compare them
    // and reuse one in a query.
    static std::vector<std::string> addresses(const SearchFilterRow& row) {
        std::vector<std::string> shown;
        for (const AddressSuggestionRow* const suggestion : row.suggestionRows()) {
            shown.push_back(suggestion->suggestion().address);
        }
        return shown;
    }

    test::ShellFixture fixture;
    QtRunLoop loop;
    std::shared_ptr<AppModel> model = AppModel::make(fixture.environment(loop));
    // Declared after the fixture because the seeded data is placed in the fixture's folder.
    test::SeededStore seeded{fixture.folder};
    std::vector<std::string> written;
};

TEST_F(FilterRow, ChipsWriteTheTextAndFollowIt) {
    const auto filters = row(true);
    int focused = 0;
    filters->setFocusField([&] { ++focused; });
    filters->setText("invoice");
    filters->show();

    ASSERT_NE(filters->chip(Kind::unread), nullptr);
    EXPECT_FALSE(filters->chip(Kind::unread)->active());
    // The click runs the writer and setText before it returns, so the new state can be checked
    // straight away.
    filters->chip(Kind::unread)->click();
    EXPECT_EQ(filters->text(), "invoice is:unread");
    EXPECT_TRUE(filters->chip(Kind::unread)->active());
    EXPECT_TRUE(filters->chip(Kind::unread)->isChecked());

    filters->chip(Kind::startFrom)->click();
    EXPECT_EQ(filters->text(), "invoice is:unread from:");
    // A count of 1 after two clicks shows that "From…" asks for the focus and the unread chip does
    // not: the user has to type on after "from:".
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(filters->chip(Kind::startFrom)->toolTip().toStdString(), "Type a name or address after from:");

    // Setting the text directly does not go through the writer, so it adds nothing to the count
    // checked at the end.
    filters->setText("from:Chloe@Example.com invoice");
    ASSERT_EQ(filters->chips().size(), 6);
    EXPECT_EQ(filters->chips()[0]->title().toStdString(), "From: chloe@example.com");
    EXPECT_TRUE(filters->chips()[0]->removable());
    // Clicking a removable chip takes its token out of the text, although the token was typed in a
    // different case.
    filters->chips()[0]->click();
    EXPECT_EQ(filters->text(), "invoice");

    ASSERT_NE(filters->dateMenu(), nullptr);
    std::vector<std::string> items;
    for (QAction* const action : filters->dateMenu()->actions()) {
        // The separator gets a mark of its own because it takes up a place among the actions. It
        // sits at index 1, which makes "Last year" index 5.
        items.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    }
    EXPECT_EQ(items, (std::vector<std::string>{"Any time", "-", "Last 7 days", "Last 30 days",
                                               "Last 3 months", "Last year"}));
    filters->dateMenu()->actions()[5]->trigger();
    EXPECT_EQ(filters->text(), "invoice newer_than:1y");
    EXPECT_EQ(filters->chip(Kind::date)->title().toStdString(), "Last year");
    EXPECT_EQ(filters->chip(Kind::date)->popupMode(), QToolButton::InstantPopup);
    filters->dateMenu()->actions()[0]->trigger();
    EXPECT_EQ(filters->text(), "invoice");
    // The five writes are unread, "From…", the removed address, last year and any time: one for
    // each click or menu choice.
    EXPECT_EQ(written.size(), 5U);
    // Handles events still queued while the row and the model exist.
    QCoreApplication::processEvents();
}

TEST_F(FilterRow, SuggestionsFromTheStore) {
    seeded.showIn(*model);
    const auto filters = row(true);
    filters->show();

    // One letter is too short for a lookup, even though the store has senders that contain it.
    filters->setText("e");
    EXPECT_TRUE(filters->suggestionRows().isEmpty());

    // Every seeded sender has "example" in its address.
    filters->setText("example");
    const std::vector<std::string> three = addresses(*filters);
    EXPECT_EQ(three.size(), 3U);

    // An address already in a from: filter must not be offered again. Another sender may take its
    // place, so the check is for its absence and not for a shorter list.
    filters->setText("from:" + three[0] + " example");
    const std::vector<std::string> without = addresses(*filters);
    EXPECT_FALSE(without.empty());
    EXPECT_EQ(std::find(without.begin(), without.end(), three[0]), without.end());

    filters->setText("chloe");
    ASSERT_EQ(filters->suggestionRows().size(), 1);
    // The row is announced by the person's name with its accent, while the click below writes the
    // plain address into the text.
    EXPECT_EQ(filters->suggestionRows()[0]->accessibleName().toStdString(), "From Chlo\u00E9 Martin");
    filters->suggestionRows()[0]->click();
    EXPECT_EQ(filters->text(), "from:chloe@example.com");
    // The pick replaced the word "chloe" by a from: token, so no free word is left to look up and
    // the list closes.
    EXPECT_TRUE(filters->suggestionRows().isEmpty());

    // No store: no list, no error.
    model->store = std::shared_ptr<MailStore>();
    // Setting the text makes the row look again, now without a store; the same word gave three
    // suggestions before.
    filters->setText("example");
    EXPECT_TRUE(filters->suggestionRows().isEmpty());
    QCoreApplication::processEvents();
}

TEST_F(FilterRow, WithoutSuggestionsNoFromChipNorList) {
    seeded.showIn(*model);
    const auto filters = row(false);
    filters->show();
    // "example" finds suggestions in the same seeded store when they are enabled, so the empty
    // list here comes from the row's setting and not from the word.
    filters->setText("example is:flagged");
    EXPECT_EQ(filters->chip(Kind::startFrom), nullptr);
    EXPECT_TRUE(filters->suggestionRows().isEmpty());
    ASSERT_EQ(filters->chips().size(), 4);
    EXPECT_TRUE(filters->chip(Kind::flagged)->active());
    // The chip works the same way in this form: it removes is:flagged and leaves the search word
    // alone.
    filters->chip(Kind::flagged)->click();
    EXPECT_EQ(filters->text(), "example");
    QCoreApplication::processEvents();
}

} // namespace
} // namespace tolvex
