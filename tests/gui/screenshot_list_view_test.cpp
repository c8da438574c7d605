// Renders the list area over the seeded store in both densities and the dark look
// (list-view-comfortable.png, list-view-compact.png, list-view-dark.png).
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/list/message_list_body.h"
#include "gui/list/message_list_rows.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/screenshots.h"
#include "gui/seeded_store.h"
#include "gui/shell_fixture.h"
#include "gui/theme/appearance.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme_environment.h"
#include "store/mail_store.h"

#include <QCoreApplication>
#include <QCursor>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace tolvex {
namespace {

// SetUp() prepares one model state, and render() draws it in a new card for every combination of
// density and look, so the pictures differ in style and not in content.
class ScreenshotListView : public ::testing::Test {
protected:
    // The application object must exist before any widget is made, and this hook runs before the
    // first fixture is constructed.
    static void SetUpTestSuite() {
        test::useTemporaryThemeSettings();
        test::qtApplication();
    }

    void SetUp() override {
        seeded.showIn(*model);
        model->selectedFolder = FolderRef::allInboxes();
        std::vector<StoredMessage> rows;
        for (const char* account : {test::SeededStore::ann, test::SeededStore::ben}) {
            // Up to 20 messages are taken from each inbox, so the merged list holds 40 at most.
            // The loop variable is a non-const reference so that messages can be moved out of the
            // fetched list.
            for (StoredMessage& message : seeded.store->fetchMessages(account, "INBOX", 20)) {
                rows.push_back(std::move(message));
            }
        }
        // The rows were appended account by account, so they need one sort to run from newest to
        // oldest across both. The marks below go by position in this order and use indices 0 to 3,
        // so the seeded inboxes must hold at least four messages together.
        std::sort(rows.begin(), rows.end(),
                  [](const StoredMessage& a, const StoredMessage& b) { return a.date > b.date; });
        // A few marks to look at: an attachment, a newsletter, a row found on the server, a thread.
        rows[1].hasAttachment = true;
        rows[2].listUnsubscribe = "<https://news.example/leave>";
        rows[3].snippet.clear();
        model->messages = rows;
        model->foundOnServer = std::set<std::int64_t>{*rows[2].id};
        std::map<std::int64_t, Conversation> threads;
        // The thread is keyed by the id of its newest message, so the first row is the one drawn
        // as a conversation.
        threads[*rows[0].id] = Conversation{rows[0], 3, true, true};
        model->conversationInfo = threads;
        // The selected row is also the one with the attachment, so its mark is seen on the
        // selection colour.
        model->selection = std::set<std::int64_t>{*rows[1].id};
        AppModel::UndoOffer offer;
        offer.id = "shot";
        offer.label = "Archived 2 messages";
        model->undoOffer = offer;
    }

    // Density and look are set before the card is built, so the colour resolved for it and the
    // rows inside it already follow them. The card lives on the stack and takes its body with it
    // on return.
    void render(ListDensity density, AppAppearance look, const std::string& name) {
        ThemeSettings::shared().density = density;
        Appearance::instance().apply(look);
        QWidget card;
        card.setAutoFillBackground(true);
        QPalette palette = card.palette();
        // The local variable named palette doesn't hide the namespace here, because a name in
        // front of :: is looked up among namespaces and types, not variables.
        palette.setColor(QPalette::Window, resolved(palette::surfaceBase, &card));
        card.setPalette(palette);
        auto* const column = new QVBoxLayout(&card);
        column->setContentsMargins(0, 8, 0, 0);
        auto* const body = new MessageListBody(model, {}, &card);
        column->addWidget(body);
        card.resize(420, 560);
        // The pointer away from the rows, so none is drawn hovered.
        QCursor::setPos(QPoint(2000, 2000));
        card.move(0, 0);
        card.show();
        // Handling one event can queue another, and processEvents() doesn't wait for later ones,
        // so a few rounds are run before the grab.
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
        }
        // A list that is still partly filled would give a misleading picture, so the row count is
        // compared with the model first.
        EXPECT_EQ(body->rows()->messageCount(), static_cast<int>(model->messages->size()));
        test::saveScreenshot(card, name);
    }

    test::ShellFixture fixture;
    // The order of these members matters: the model's environment is made from the fixture and the
    // loop, and the seeded store needs the fixture's folder. Destruction runs the other way round.
    QtRunLoop loop;
    std::shared_ptr<AppModel> model = AppModel::make(fixture.environment(loop));
    test::SeededStore seeded{fixture.folder};
};

TEST_F(ScreenshotListView, ComfortableCompactAndDark) {
    render(ListDensity::comfortable, AppAppearance::light, "list-view-comfortable");
    render(ListDensity::compact, AppAppearance::light, "list-view-compact");
    render(ListDensity::comfortable, AppAppearance::dark, "list-view-dark");
    // Density and appearance are shared by the whole process, so they are put back for the tests
    // that follow.
    ThemeSettings::shared().density = ListDensity::comfortable;
    Appearance::instance().apply(AppAppearance::light);
}

} // namespace
} // namespace tolvex
