// Pictures of the search: the palette with quick results and suggestions over a list pane, and the list's
// header while searching, with its filter row.
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/list/message_list_view.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/screenshots.h"
#include "gui/search/search_modal.h"
#include "gui/search/search_result_row.h"
#include "gui/seeded_store.h"
#include "gui/shell_fixture.h"
#include "gui/theme/card_style.h"
#include "gui/theme_environment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// The window holds a narrow card with the message list on the left and free space beside it, so
// that the palette can be drawn over a realistic backdrop.
class ScreenshotSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useTemporaryThemeSettings();
        test::qtApplication();
    }

    void SetUp() override {
        seeded.showIn(*model);
        model->selectedFolder = FolderRef::allInboxes();
        window.resize(1100, 720);
        // The window colour is fixed here rather than taken from the theme, while the card asks
        // for its surface colour through the function it is given.
        QPalette background = window.palette();
        background.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xF1));
        window.setPalette(background);
        window.setAutoFillBackground(true);
        auto* const row = new QHBoxLayout(&window);
        row->setContentsMargins(10, 10, 10, 10);
        auto* const card = new CardStyle([] { return surfaceColor(ThemeSettings::shared()); }, &window);
        // Of the 1080 pixels inside the margins the list card takes 410, and the stretch added
        // below takes up the rest.
        card->setFixedWidth(410);
        auto* const inside = new QVBoxLayout(card->content());
        inside->setContentsMargins(0, 0, 0, 0);
        list = new MessageListView(model, OpenWindow(), card->content());
        inside->addWidget(list);
        row->addWidget(card);
        row->addStretch(1);
        window.show();
        // A failed ASSERT in SetUp() makes the test body be skipped, so no picture is taken of a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    test::ShellFixture fixture;
    QtRunLoop loop;
    std::shared_ptr<AppModel> model = AppModel::make(fixture.environment(loop));
    test::SeededStore seeded{fixture.folder};
    QWidget window;
    MessageListView* list = nullptr;
};

TEST_F(ScreenshotSearch, ThePaletteWithResults) {
    // A child added to a window that is already visible stays hidden until it is shown, hence the
    // explicit show() below.
    auto* const modal = new SearchModal(model, &window);
    model->showSearch = true;
    modal->show();
    QTest::keyClicks(modal->field(), QStringLiteral("example"));
    // One Down from the field highlights the first row, which the check on row 0 confirms before
    // the picture is saved.
    QTest::keyClick(modal->field(), Qt::Key_Down);
    QCoreApplication::processEvents();
    EXPECT_FALSE(modal->resultRows().isEmpty());
    EXPECT_TRUE(modal->resultRows()[0]->highlighted());
    test::saveScreenshot(window, "search-palette");

    // Clearing the field leaves the palette open, so the second picture shows it without a query.
    modal->field()->setText(QString());
    QCoreApplication::processEvents();
    test::saveScreenshot(window, "search-palette-empty");
}

TEST_F(ScreenshotSearch, TheHeaderWhileSearching) {
    // The model is changed directly, as if the search had already been handed over. Together the
    // word and the filter leave one of the seeded messages, which is the "1 result" expected
    // below.
    model->searchText = std::string("dinner is:unread");
    model->serverSearchStatus = std::string("Searching servers\u2026");
    // Two passes are made because work done in the first can queue more for the second.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(list->countsLabel()->text().toStdString(), "1 result \u00B7 Searching servers\u2026");
    test::saveScreenshot(window, "search-header");

    // An empty search text takes the header back to browsing, where the tab counts set next have
    // their place.
    model->searchText = std::string();
    model->tabCounts =
        std::map<MailCategory, std::int64_t>{{MailCategory::primary, 3}, {MailCategory::updates, 12}};
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    test::saveScreenshot(window, "search-header-browsing");
}

} // namespace
} // namespace tolvex
