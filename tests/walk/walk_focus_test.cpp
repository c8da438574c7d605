// The window app walked by the keyboard and through its secondary windows: every Tab stop of the main
// window shows its focus ring, in the light look and the dark; the secondary windows open within the
// screen; the first HTML message opens in the same main window; a search result that is not its
// conversation's newest message opens as chosen.
#include "walk/walk_session.h"

#include "support/peer_process.h"

#include <sstream>
#include <thread>

namespace tolvex {
namespace {

using namespace std::chrono_literals;

const char* htmlMessage = "From: Ivy Green <ivy@example.org>\r\n"
                          "To: alice@example.test\r\n"
                          "Subject: Garden club news\r\n"
                          "Message-ID: <garden@example.org>\r\n"
                          "Date: Tue, 2 Jan 2024 09:00:00 +0000\r\n"
                          "MIME-Version: 1.0\r\n"
                          "Content-Type: text/html; charset=utf-8\r\n\r\n"
                          "<html><body><div style=\"background-color:#1f7a4c;color:#ffffff;padding:40px;"
                          "font-size:24px\">The spring planting starts on Saturday.</div></body></html>\r\n";
const char* plainMessage = "From: Fay Day <fay@example.org>\r\n"
                           "To: alice@example.test\r\n"
                           "Subject: Welcome aboard\r\n"
                           "Message-ID: <welcome@example.org>\r\n"
                           "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n"
                           "Hello, and welcome.\r\n";
// A conversation of two: the search finds only the older one, whose banner is out of view while the
// long newer one is.
const QColor olderBanner(0xb0, 0x45, 0x1f);
const char* olderInThread = "From: Ned Oak <ned@example.org>\r\n"
                            "To: alice@example.test\r\n"
                            "Subject: Plot sizes\r\n"
                            "Message-ID: <plots@example.org>\r\n"
                            "Date: Fri, 29 Dec 2023 10:00:00 +0000\r\n"
                            "MIME-Version: 1.0\r\n"
                            "Content-Type: text/html; charset=utf-8\r\n\r\n"
                            "<html><body><div style=\"background-color:#b0451f;color:#ffffff;padding:40px\">"
                            "Bring the compost sieve.</div></body></html>\r\n";
std::string newerInThread() {
    std::string message = "From: Ned Oak <ned@example.org>\r\n"
                          "To: alice@example.test\r\n"
                          "Subject: Re: Plot sizes\r\n"
                          "Message-ID: <plots-again@example.org>\r\n"
                          "In-Reply-To: <plots@example.org>\r\n"
                          "References: <plots@example.org>\r\n"
                          "Date: Sat, 30 Dec 2023 10:00:00 +0000\r\n\r\n";
    for (int line = 1; line <= 60; ++line) {
        message += "And the rake, line " + std::to_string(line) + ".\r\n\r\n";
    }
    return message;
}

// The top row of the message list, in the main window.
const QPoint firstRow(458, 193);
// The banner of the HTML message.
const QColor bannerColour(0x1f, 0x7a, 0x4c);
// The accent in the dark look.
const QColor darkAccent(146, 121, 240);

// In the settings window: the Appearance row of its list and the "Dark" segment of the Theme control.
const QPoint appearanceRow(101, 129);
const QPoint darkSegment(691, 100);

// Pixels of `area` near `colour` in `now` that were not in `before`.
int newPixels(const QImage& before, const QImage& now, const QRect& area, QColor colour, int tolerance) {
    const auto near = [&](QRgb pixel) {
        return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
               std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
               std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
    };
    int count = 0;
    const QRect inside = area.intersected(now.rect()).intersected(before.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            count += near(now.pixel(x, y)) && !near(before.pixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}

class WalkFocus : public test::WalkSession {
protected:
    // A laptop's screen, smaller than the main window's first size.
    WalkFocus()
        : WalkSession("walk_focus", {plainMessage, htmlMessage, olderInThread, newerInThread()},
                      {1366, 768}) {}

    // The window's frame on the screen, as the window manager drew it.
    QRect frameOf(const std::string& window) {
        const QRect inside = x_->geometry(window);
        // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
        std::istringstream extents(x_->run("xprop -id " + window + " _NET_FRAME_EXTENTS"));
        std::string word;
        while (extents >> word && word != "=") {
        }
        int left = 0, right = 0, top = 0, bottom = 0;
        char comma = 0;
        extents >> left >> comma >> right >> comma >> top >> comma >> bottom;
        return inside.adjusted(-left, -top, right, bottom);
    }

    void expectOnScreen(const std::string& window, const std::string& name) {
        const QRect frame = frameOf(window);
        EXPECT_TRUE(QRect(QPoint(), screen_).contains(frame))
            << name << " lies at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
            << frame.height() << ", beyond the screen";
    }

    // The main window fits the small screen; the first HTML message opens in it without a new X window
    // or a move.
    void openFirstHTMLMessage() {
        const std::string before = mainWindow();
        expectOnScreen(before, "the main window");
        const QRect frame = x_->geometry(before);
        x_->click(before, firstRow);
        shootWhen("html_message", [&](const QImage& screen) {
            return test::countPixels(screen, frame, bannerColour, 6) > 5000;
        });
        EXPECT_EQ(mainWindow(), before) << "the main window was made anew";
        EXPECT_EQ(x_->geometry(mainWindow()), frame) << "the main window moved";
    }

    // Tab after Tab through the main window: each stop draws a ring in the accent where there was none.
    void tabThroughTheMainWindow(const std::string& look, QColor ring) {
        // The pointer out of the way, so no hover changes what is drawn.
        x_->run("xdotool mousemove 0 " + std::to_string(screen_.height() - 1));
        const QRect frame = x_->geometry(mainWindow());
        QImage before = shootSettled(look + "_start");
        // Twice round the stops and then some (they are fewer than 20).
        for (int stop = 1; stop <= 20; ++stop) {
            x_->key("Tab");
            const QImage now = shootSettled(look + "_tab_" + std::to_string(stop));
            EXPECT_GT(newPixels(before, now, frame, ring, 30), 30)
                << "no focus ring at Tab stop " << stop << " in the " << look << " look";
            before = now;
        }
    }

    // The search palette's result for the older message of a conversation: the reader shows that
    // message, and the list selects the conversation's row (the third).
    void openAnOlderMessageFromThePalette() {
        const std::string main = mainWindow();
        x_->activate(main);
        const QRect frame = x_->geometry(main);
        const QPoint blank(100, 12);
        const QPoint thirdRow = firstRow + QPoint(0, 154);
        QImage screen = shootSettled("before_palette");
        const QColor selectedFill = screen.pixelColor(frame.topLeft() + firstRow + blank);
        x_->key("ctrl+k");
        shootSettled("palette");
        x_->type("compost");
        shootSettled("palette_result");
        // Down to the only quick result; Return opens it.
        x_->key("Down");
        shootSettled("palette_highlight");
        x_->key("Return");
        const QRect reader(frame.left() + frame.width() / 2, frame.top(), frame.width() / 2, frame.height());
        screen = shootWhen("palette_opened", [&](const QImage& shown) {
            return test::countPixels(shown, reader, olderBanner, 6) > 3000;
        });
        EXPECT_GT(test::countPixels(screen, reader, olderBanner, 6), 3000)
            << "the chosen message is not shown";
        screen = shootSettled("palette_settled");
        EXPECT_GT(test::countPixels(screen, reader, olderBanner, 6), 3000)
            << "the chosen message went out of view";
        EXPECT_EQ(test::countPixels(screen, QRect(frame.topLeft() + thirdRow + blank, QSize(1, 1)),
                                    selectedFill, 4),
                  1)
            << "the conversation's row is not selected";
        EXPECT_EQ(test::countPixels(screen, QRect(frame.topLeft() + firstRow + blank, QSize(1, 1)),
                                    selectedFill, 4),
                  0)
            << "the first row stays selected";
    }

    void switchToTheDarkLook() {
        x_->key("ctrl+comma");
        const std::string settings = window("^Settings$");
        ASSERT_FALSE(settings.empty());
        expectOnScreen(settings, "the settings window");
        const QRect frame = x_->geometry(settings);
        shootSettled("settings");
        x_->click(settings, appearanceRow);
        shootSettled("appearance");
        x_->click(settings, darkSegment);
        shootWhen("dark_look", [&](const QImage& screen) {
            return screen.pixelColor(frame.topLeft() + QPoint(30, 250)).lightness() < 80;
        });
        x_->activate(settings);
        x_->key("Escape");
        shootWhen("settings_closed", [&](const QImage&) { return !x_->windowExists(settings); });
        x_->activate(mainWindow());
    }

    // Network Activity and Ask AI by their keys, Agent Activity from the Window menu: each within the
    // screen.
    void openTheSecondaryWindows() {
        const std::string main = mainWindow();
        x_->activate(main);
        x_->key("ctrl+alt+n");
        const std::string network = window("^Network Activity$");
        ASSERT_FALSE(network.empty());
        shootSettled("network_activity");
        expectOnScreen(network, "Network Activity");
        x_->activate(main);
        x_->key("ctrl+alt+a");
        const std::string ask = window("^Ask AI$");
        ASSERT_FALSE(ask.empty());
        shootSettled("ask_ai");
        expectOnScreen(ask, "Ask AI");
        x_->activate(main);
        x_->click(main, windowMenu_);
        shootSettled("window_menu");
        x_->key("Down Down Return");
        const std::string agents = window("^Agent Activity$");
        ASSERT_FALSE(agents.empty());
        shootSettled("agent_activity");
        expectOnScreen(agents, "Agent Activity");
    }

    // The "Window" menu in the menu bar.
    QPoint windowMenu_{175, 10};
};

TEST_F(WalkFocus, KeyboardSearchAndSecondaryWindows) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(openFirstHTMLMessage());
    ASSERT_NO_FATAL_FAILURE(tabThroughTheMainWindow("light", accent));
    ASSERT_NO_FATAL_FAILURE(openAnOlderMessageFromThePalette());
    ASSERT_NO_FATAL_FAILURE(switchToTheDarkLook());
    ASSERT_NO_FATAL_FAILURE(tabThroughTheMainWindow("dark", darkAccent));
    ASSERT_NO_FATAL_FAILURE(openTheSecondaryWindows());
}

} // namespace
} // namespace tolvex
