// Pictures of the reader pane: a newsletter with its chips, an invitation, and the details panel.
#include "gui/reader/message_details_view.h"
#include "gui/reader/reader_header.h"
#include "gui/reader/reader_view.h"
#include "gui/reader/sender_button.h"
#include "gui/reader_fixture.h"
#include "gui/screenshots.h"
#include "gui/theme/window_background.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace tolvex {
namespace {

// The empty view is already on screen when a test starts, so the tests show how it follows changes
// to the model. They put the message in with show(), add the body, let things settle and then save
// the picture.
class ScreenshotReader : public ::testing::Test {
protected:
    ScreenshotReader() {
        reader.setAccounts(2);
        // The members below are constructed before this body runs, so the background and the view
        // already exist as children of the window. Just the view goes into the layout; the
        // background is kept beneath it.
        auto* const layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        background->lower();
        layout->addWidget(view);
        window.resize(820, 720);
        window.show();
    }

    // The reader is declared first because the view is built from its model, and it therefore also
    // outlives the window that owns the view.
    test::ReaderModel reader;
    QWidget window;
    WindowBackground* background = new WindowBackground(&window);
    ReaderView* view = new ReaderView(reader.model, nullptr, &window);
};

TEST_F(ScreenshotReader, NewsletterWithChips) {
    StoredMessage message = test::ReaderModel::message(1, "Your weekly picks: 30% off garden tools",
                                                       "Green Thumb Shop", "news@greenthumb.example");
    // The message carries both an unsubscribe link and the one-click post mark, and it is flagged,
    // so the header has several things to show at once.
    message.listUnsubscribe = "<https://greenthumb.example/unsubscribe/1>";
    message.listUnsubscribePost = true;
    message.flagged = true;
    reader.show({message}, {1});
    reader.model->body = test::ReaderModel::body("Hello Ann,\n\nSpring is here. This week every rake, hoe "
                                                 "and trowel is 30% off, and orders over 50 euros ship "
                                                 "free.\n\nSee you in the garden,\nThe Green Thumb team",
                                                 std::nullopt, 3, 4);
    test::settle();
    // The background is outside the layout and doesn't follow the window, so it is fitted by hand
    // just before the picture.
    background->setGeometry(window.rect());
    test::saveScreenshot(window, "reader-chips");
}

TEST_F(ScreenshotReader, Invitation) {
    std::ifstream file(TOLVEX_SOURCE_DIR "/tests/gui/fixtures/rfc5546_request.ics", std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a vector. A file that can't be opened gives an empty vector.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    std::optional<CalendarInvite> invite = CalendarInvite::parse(bytes);
    ASSERT_TRUE(invite);
    // The location from the file is replaced, so the picture shows this text whatever the fixture
    // holds.
    invite->location = "Room 4, second floor";
    StoredMessage message =
        test::ReaderModel::message(1, "Invitation: Conference", "Dana Park", "a@example.com");
    reader.show({message}, {1});
    reader.model->invite = invite;
    reader.model->body = test::ReaderModel::body("Let's meet to plan the conference.");
    test::settle();
    background->setGeometry(window.rect());
    test::saveScreenshot(window, "reader-invitation");
}

TEST_F(ScreenshotReader, DetailsPanel) {
    // The identifier registered for ann is the same mx.example.org that opens the
    // Authentication-Results header below. It is stored before the message is shown, so it is
    // there when the details are worked out.
    reader.fixture.defaults.set("receivingServerIdentifiers",
                                nlohmann::json{{"ann@example.org", "mx.example.org"}});
    reader.show({test::ReaderModel::message(1, "Dinner on Friday?")}, {1});
    // Header lines end in CRLF and an empty line separates them from the text, as in a real
    // message. The Cc line is there to give the panel a further recipient.
    const std::string raw =
        "Authentication-Results: mx.example.org; spf=pass smtp.mailfrom=example.com; dkim=pass "
        "header.d=example.com\r\nFrom: Chloé Martin <chloe@example.com>\r\nTo: Ann Example "
        "<ann@example.org>\r\nCc: ben@example.net\r\nSubject: Dinner on Friday?\r\n\r\nHi\r\n";
    StoredBody body = test::ReaderModel::body("Hi");
    body.raw = Bytes(raw.begin(), raw.end());
    reader.model->body = body;
    test::settle();
    // The panel is looked up after it has been switched on and is checked for null, since it is
    // saved on its own, without the window.
    view->setShowDetails(true);
    ASSERT_NE(view->details(), nullptr);
    test::settle();
    test::saveScreenshot(*view->details(), "reader-details");
}

} // namespace
} // namespace tolvex
