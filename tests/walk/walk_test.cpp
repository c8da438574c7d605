// A new user's first day with the window app, as a person meets it: the real program with a fresh data
// folder on an X server with a window manager, used only through real mouse and key events, against a TLS
// Dovecot and the SMTP peer whose throw-away certificates it trusts through SSL_CERT_FILE. Each step
// saves a screenshot in build/<type>/screenshots/walk/ and checks what a person would see or get.
#include "ai/model_server.h"
#include "net/smtp/smtp_test_peer.h"
#include "support/dovecot_server.h"
#include "support/peer_process.h"
#include "support/peer_required.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "walk/child_process.h"
#include "walk/walk_session.h"
#include "walk/x_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace tolvex {
namespace {

using namespace std::chrono_literals;

constexpr auto patience = 60s;
const std::string address = "alice@example.test";
const std::string password = "walk-password";

// The accent colour of a fresh start (the default accent in the light look).
const QColor accent(107, 78, 230);

// The fill of the add-account sheet's fields in the light look.
const QColor fieldFill(0xF4, 0xF4, 0xF6);
// The accent in the dark look, and the face of the notice over a message shown as text.
const QColor darkAccent(146, 121, 240);
const QColor noticeColour(255, 244, 214);
// The badge of the selected inbox tab in the dark look.
const QColor darkBadge(156, 130, 240);

// The icon of the "Other" provider tile.
const QColor otherTileColour(28, 154, 166);

// Where the top two rows of the message list are, in the main window at its first size.
const QPoint firstRow(458, 193);
const QPoint secondRow(458, 270);
const QPoint thirdRow(458, 347);

// The gear under the sidebar.
const QPoint settingsButton(37, 783);

// In the settings window: the Appearance row of its list, the "Dark" segment of the Theme control, and a
// patch of the "Light" segment beside its text.
const QPoint appearanceRow(101, 129);
const QPoint darkSegment(691, 100);
const QPoint lightSegmentPatch(588, 93);

// In a compose window at its first size: the To field, the subject field, the body's first line, and the
// empty space under the body's text.
const QPoint toField(345, 111);
const QPoint subjectField(345, 194);
const QPoint bodyStart(30, 265);
const QPoint belowTheBody(345, 412);
// The format bar's Bold, and the rewrite control at its right end.
const QPoint boldButton(33, 230);
const QPoint rewriteControl(645, 229);

// In a compose window at its first size: the send-later button, left of Send.
const QPoint sendLaterButton(551, 563);

// The first HTML message: a coloured block a blank reader cannot show.
const QColor bannerColour(0x1f, 0x7a, 0x4c);
const char* htmlMessage = "From: Ivy Green <ivy@example.org>\r\n"
                          "To: alice@example.test\r\n"
                          "Subject: Garden club news\r\n"
                          "Message-ID: <garden@example.org>\r\n"
                          "Date: Tue, 2 Jan 2024 09:00:00 +0000\r\n"
                          "MIME-Version: 1.0\r\n"
                          "Content-Type: text/html; charset=utf-8\r\n\r\n"
                          "<html><body><div style=\"background-color:#1f7a4c;color:#ffffff;padding:40px;"
                          "font-size:24px\">The spring planting starts on Saturday.</div>"
                          "<p>Bring gloves and a trowel.</p></body></html>\r\n";
const char* plainMessage = "From: Fay Day <fay@example.org>\r\n"
                           "To: alice@example.test\r\n"
                           "Subject: Welcome aboard\r\n"
                           "Message-ID: <welcome@example.org>\r\n"
                           "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n"
                           "Hello, and welcome.\r\n";

// Now, as a message's Date header has it: new mail is announced only while it is recent.
std::string dateNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return text;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Walk : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = test::XSession::missingTool()) {
            TOLVEX_PEER_MISSING(*missing + " is not installed");
        }
        if (!test::PrivateKeyring::available()) {
            TOLVEX_PEER_MISSING("dbus-daemon or gnome-keyring-daemon is not installed");
        }
        try {
            keyring_ = std::make_unique<test::PrivateKeyring>();
            test::DovecotOptions options;
            options.users = {{address, password}};
            dovecot_ = std::make_unique<test::DovecotServer>(options);
            smtp_ = std::make_unique<test::SMTPTestPeer>(test::SMTPTestPeer::Security::implicitTLS,
                                                         "PLAIN,LOGIN", address, password);
            x_ = std::make_unique<test::XSession>();
            startNotificationServer();
        } catch (const std::exception& error) {
            TOLVEX_PEER_MISSING(std::string("a peer could not be started: ") + error.what());
        }
        dovecot_->save(address, "INBOX", plainMessage);
        dovecot_->save(address, "INBOX", htmlMessage);

        // The system's trust anchors and the two throw-away certificates.
        certificates_ = folder_ / "certificates.pem";
        std::ofstream bundle(certificates_);
        bundle << readFile("/etc/ssl/certs/ca-certificates.crt") << readFile(dovecot_->certificatePath())
               << readFile(smtp_->certificatePath());
        bundle.close();

        // AI through a local model server: the stand-in of a provider's chat-completions API.
        try {
            ai_ = std::make_unique<test::ModelServer>(test::ModelServer::Options{});
        } catch (const std::exception& error) {
            TOLVEX_PEER_MISSING(std::string("the model server could not be started: ") + error.what());
        }
        std::filesystem::create_directories(folder_ / "config" / "TolvexMail");
        std::ofstream settings(folder_ / "config" / "TolvexMail" / "settings.json");
        settings << nlohmann::json{{"aiConfig",
                                    {{"kind", "localServer"},
                                     {"model", "walk-model"},
                                     {"baseURL", ai_->httpBase() + "/v1"}}}}
                        .dump();
        settings.close();

        shots_ = std::filesystem::path(TOLVEX_BINARY_DIR) / "screenshots" / "walk";
        std::filesystem::remove_all(shots_);
        std::filesystem::create_directories(shots_);
    }

    void TearDown() override {
        if (app_ && HasFailure()) {
            std::cerr << "--- the program's output ---\n" << app_->log() << "\n";
        }
        app_.reset();
    }

    // Starts the program with a fresh data folder (kept across restarts of one walk). `environment`: more
    // VAR=value words for it.
    void launch(const std::string& environment = "QTWEBENGINE_DISABLE_SANDBOX=1") {
        for (const char* sub : {"home", "config", "data", "run"}) {
            std::filesystem::create_directories(folder_ / sub);
        }
        if (!std::filesystem::exists(clockFile())) {
            setClockOffset(std::chrono::seconds(0));
        }
        std::filesystem::permissions(folder_ / "run", std::filesystem::perms::owner_all);
        const auto quoted = [](const std::filesystem::path& path) { return test::shellQuote(path.string()); };
        app_ = std::make_unique<test::ChildProcess>(
            "cd " + quoted(folder_.path()) +
                " && exec env -u QT_QPA_PLATFORM -u TOLVEX_DATA_DIR DISPLAY=" + x_->display() +
                " HOME=" + quoted(folder_ / "home") + " XDG_CONFIG_HOME=" + quoted(folder_ / "config") +
                " XDG_DATA_HOME=" + quoted(folder_ / "data") + " XDG_RUNTIME_DIR=" + quoted(folder_ / "run") +
                " SSL_CERT_FILE=" + quoted(certificates_) + " TOLVEX_REDUCE_MOTION=1 TZ=UTC LD_PRELOAD=" +
                quoted(WALL_CLOCK_SHIFT_LIBRARY) + " WALL_CLOCK_SHIFT_FILE=" + quoted(clockFile()) + " " +
                environment + " " + TOLVEX_MAIL_PROGRAM,
            folder_ / "program.log");
    }

    // The program's wall clock runs this far ahead of the real one (its timers keep the real pace); it
    // takes a new offset within a second.
    std::filesystem::path clockFile() const { return folder_ / "clock"; }
    void setClockOffset(std::chrono::seconds ahead) { std::ofstream(clockFile()) << ahead.count() << "\n"; }

    // A notification server on the walk's session bus that records every call (python3-dbusmock).
    void startNotificationServer() {
        notifications_ = std::make_unique<test::ChildProcess>(
            "exec /usr/bin/python3 -m dbusmock --template notification_daemon -p " +
                test::shellQuote(R"({"capabilities": "actions body body-markup"})"),
            folder_ / "notifications.log");
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (test::runCommand("dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                                "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications")
                   .output.find("boolean true") == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !notifications_->running()) {
                throw std::runtime_error("the notification server did not start: " + notifications_->log());
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    // The screen now, saved as the walk's next screenshot.
    QImage shoot(const std::string& name) {
        char number[16];
        std::snprintf(number, sizeof number, "%02d_", ++shotCount_);
        return x_->screenshot(shots_ / (number + name + ".png"));
    }

    // Takes screenshots until `done` holds for one, which is kept as `name`; fails the step when none does.
    QImage shootWhen(const std::string& name, const std::function<bool(const QImage&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        const auto scratch = folder_ / "scratch.png";
        for (;;) {
            const QImage screen = x_->screenshot(scratch);
            if (done(screen) || std::chrono::steady_clock::now() > deadline) {
                EXPECT_TRUE(done(screen)) << "the screen never showed " << name;
                return shoot(name);
            }
            EXPECT_TRUE(app_->running()) << app_->log();
            if (!app_->running()) {
                return screen;
            }
        }
    }

    // The shown window with a title that matches, and that `wanted` takes when given.
    std::string window(const std::string& title,
                       const std::function<bool(const std::string&)>& wanted = nullptr) {
        const std::optional<std::string> found = x_->waitForWindow(title, patience, wanted);
        if (!found) {
            shoot("no_window");
            ADD_FAILURE() << "no window " << title << " shown; there are:\n"
                          << test::runCommand("DISPLAY=" + x_->display() +
                                              " xdotool search --onlyvisible --name . getwindowname %@")
                                 .output;
        }
        return found.value_or("");
    }

    // The main window. Looked up each time: Qt makes its X window anew when the first web view appears.
    std::string mainWindow() { return window("^Tolvex Mail( \\([0-9]+\\))?$"); }

    // The window that becomes active once `before` no longer is.
    std::string activeWindowOtherThan(const std::string& before) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            const test::CommandResult active =
                test::runCommand("DISPLAY=" + x_->display() + " xdotool getactivewindow 2>/dev/null");
            std::string window = active.output.substr(0, active.output.find('\n'));
            if (active.exitCode == 0 && !window.empty() && window != before) {
                return window;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                shoot("no_window");
                ADD_FAILURE() << "no other window became active";
                return {};
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    // The steps, in the order a new user meets them.

    // The first-run pages up to the choice of provider.
    void onboarding() {
        launch();
        ASSERT_FALSE(mainWindow().empty());
        // Welcome, the promise, notifications (on: the walk's notification server answers).
        for (const char* page : {"welcome", "promise", "notifications"}) {
            ASSERT_NO_FATAL_FAILURE(pressOnboardingPrimary(page));
        }
    }

    // The account through the "Other" tile and the add-account sheet, typed in as a person would.
    void addAccount() {
        std::optional<QPoint> other;
        shootWhen("providers", [&](const QImage& screen) {
            return (other = test::centreOf(screen, x_->geometry(mainWindow()), otherTileColour, 300))
                .has_value();
        });
        ASSERT_TRUE(other);
        const std::string windows = x_->managedWindows();
        x_->clickScreen(*other);
        // The sheet is a card over the main window, not a window of its own with a frame.
        std::optional<QRect> card;
        shootWhen("sheet", [&](const QImage& screen) {
            return (card = test::addAccountSheetIn(screen, x_->geometry(mainWindow()))).has_value();
        });
        ASSERT_TRUE(card) << "no add-account sheet over the main window";
        EXPECT_EQ(x_->managedWindows(), windows) << "the add-account sheet is a window of its own";
        const QRect sheetFrame = *card;
        // Each field clicked, then typed into. The server settings open by themselves for an unknown
        // provider, under the password.
        const auto fill = [&](QPoint field, const std::string& text) {
            x_->clickScreen(sheetFrame.topLeft() + field);
            x_->key("ctrl+a");
            x_->type(text);
        };
        // The address field has the focus as the sheet opens: typed into at once, without a click.
        x_->type(address);
        // The IMAP server field, in the field fill of the light look.
        shootWhen("sheet_servers", [&](const QImage& screen) {
            return test::countPixels(screen, QRect(sheetFrame.topLeft() + QPoint(20, 322), QSize(150, 25)),
                                     fieldFill, 2) > 2000;
        });
        fill({240, 198}, password);
        fill({130, 335}, "127.0.0.1");
        fill({284, 335}, std::to_string(dovecot_->imapsPort()));
        fill({130, 404}, "127.0.0.1");
        fill({284, 404}, std::to_string(smtp_->port()));
        shoot("sheet_filled");
        x_->key("Return");
        shootWhen("signed_in", [&](const QImage& screen) {
            return !test::addAccountSheetIn(screen, x_->geometry(mainWindow()));
        });
        const QRect frame = x_->geometry(mainWindow());
        const QRect buttons(frame.left(), frame.bottom() - 130, frame.width(), 70);
        std::optional<QPoint> open;
        shootWhen("ready", [&](const QImage& screen) {
            return (open = test::centreOf(screen, buttons, accent, 1000)).has_value();
        });
        ASSERT_TRUE(open);
        x_->clickScreen(*open);
        shootWhen("inbox", [&](const QImage& screen) { return !onboardingDot(screen); });
    }

    // The onboarding's page, told by the position of the accent-coloured step dot under its buttons.
    std::optional<QPoint> onboardingDot(const QImage& screen) {
        const QRect frame = x_->geometry(mainWindow());
        return test::centreOf(screen, QRect(frame.left(), frame.bottom() - 55, frame.width(), 30), accent,
                              10);
    }

    // Presses the onboarding page's primary (accent) button once the page shows, and waits for the next.
    void pressOnboardingPrimary(const std::string& name) {
        const QRect frame = x_->geometry(mainWindow());
        const QRect buttons(frame.left(), frame.bottom() - 130, frame.width(), 70);
        std::optional<QPoint> dot;
        std::optional<QPoint> button;
        shootWhen(name, [&](const QImage& screen) {
            dot = onboardingDot(screen);
            button = test::centreOf(screen, buttons, accent, 1000);
            return dot && button;
        });
        ASSERT_TRUE(dot && button);
        x_->clickScreen(*button);
        shootWhen(name + "_pressed", [&](const QImage& screen) { return onboardingDot(screen) != dot; });
    }

    // The HTML message at the top of the list, clicked: its body must show (its coloured banner), not an
    // empty box.
    void openFirstHTMLMessage() {
        x_->click(mainWindow(), firstRow);
        const QRect frame = x_->geometry(mainWindow());
        const QRect reader(frame.left() + frame.width() / 2, frame.top(), frame.width() / 2, frame.height());
        const QImage screen = shootWhen("html_message", [&](const QImage& shown) {
            return test::countPixels(shown, reader, bannerColour, 6) > 5000;
        });
        EXPECT_GT(test::countPixels(screen, reader, bannerColour, 6), 5000)
            << "the message's body stays blank";
    }

    // A reply to the open message: what is typed at once lands in the body (the caret starts there);
    // then a click into the subject and one below the text, each followed by typing.
    void replyByClickingAndTyping() {
        x_->key("ctrl+r");
        compose_ = window("^Re: Garden club news");
        ASSERT_FALSE(compose_.empty());
        shoot("reply");
        x_->type("Thanks Ivy.");
        shoot("reply_typed");
        x_->click(compose_, subjectField);
        x_->key("End");
        x_->type(" (walk)");
        x_->click(compose_, belowTheBody);
        x_->type("See you Saturday.");
        shoot("reply_clicked");
    }

    // The compose window's Send button (the accent pill at the right of its bottom bar), clicked.
    void clickSend(const std::string& window) {
        const QRect frame = x_->geometry(window);
        const QRect bar(frame.left() + frame.width() / 2, frame.bottom() - 80, frame.width() / 2, 80);
        std::optional<QPoint> send;
        shootWhen("send_shown", [&](const QImage& screen) {
            return (send = test::centreOf(screen, bar, accent, 300)).has_value();
        });
        ASSERT_TRUE(send) << "no Send button";
        x_->clickScreen(*send);
    }

    // The SMTP server's messages once it has `count`, each with quoted-printable's soft line breaks undone.
    std::vector<std::string> waitForSent(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (smtp_->messages().size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        std::vector<std::string> sent;
        for (const test::ReceivedMessage& message : smtp_->messages()) {
            std::string raw = message.raw;
            for (auto at = raw.find("=\r\n"); at != std::string::npos; at = raw.find("=\r\n", at)) {
                raw.erase(at, 3);
            }
            sent.push_back(std::move(raw));
        }
        return sent;
    }

    // Send, clicked, sends the reply; the SMTP server gets what was typed where it was typed.
    void sendReply() {
        ASSERT_NO_FATAL_FAILURE(clickSend(compose_));
        const std::vector<std::string> received = waitForSent(1);
        shoot("sent");
        ASSERT_EQ(received.size(), 1u) << smtp_->log();
        const std::string& raw = received.front();
        // The text typed after the click below the quote is a line of its own, not the quote's end.
        EXPECT_NE(raw.find("a trowel.\r\nSee you Saturday."), std::string::npos) << raw;
        const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
        EXPECT_NE(head.find("Subject: Re: Garden club news (walk)"), std::string::npos) << raw;
        EXPECT_NE(head.find("To: Ivy Green <ivy@example.org>\r\n"), std::string::npos) << raw;
        EXPECT_NE(raw.find("Thanks Ivy."), std::string::npos) << raw;
        EXPECT_NE(raw.find("See you Saturday."), std::string::npos) << raw;
        EXPECT_LT(raw.find("Thanks Ivy."), raw.find("wrote:")) << "the caret did not start above the quote\n"
                                                               << raw;
    }

    // The left half of a compose window's body (below the format bar), where its first lines show, and
    // the top of its right part, where the rewrite control's tip shows.
    QRect bodyText(const std::string& window) {
        const QRect frame = x_->geometry(window);
        return {frame.left() + 15, frame.top() + 255, frame.width() / 2 - 15, 150};
    }
    QRect bodyRight(const std::string& window) {
        const QRect frame = x_->geometry(window);
        return {frame.left() + frame.width() * 3 / 5, frame.top() + 240, frame.width() * 2 / 5 - 15, 40};
    }

    // Waits until two screenshots in a row show `area` alike, and keeps the last as `name`.
    QImage shootSettled(const std::string& name, const QRect& area) {
        QImage last;
        return shootWhen(name, [&](const QImage& screen) {
            const bool settled = screen.copy(area) == last;
            last = screen.copy(area);
            return settled;
        });
    }

    // A new message written by hand, rewritten by AI against the local model server (the request
    // checked, the answer in place of the text, undone, applied again), two of its words made bold, then
    // sent by a click: the
    // rewrite control's tip goes with its menu, the program stays and the SMTP server gets the rewritten
    // text.
    void rewriteWithAIAndSend() {
        x_->activate(mainWindow());
        x_->key("ctrl+n");
        compose_ = window("^New Message$");
        ASSERT_FALSE(compose_.empty());
        shoot("new_message");
        x_->click(compose_, toField);
        x_->type("ivy@example.org");
        x_->click(compose_, subjectField);
        x_->type("Saturday");
        const std::string original = "i can come saturday and bring the seeds";
        const std::string rewritten = "I can come on Saturday, and I will bring the seeds.";
        x_->click(compose_, bodyStart);
        x_->type(original);
        const QRect body = bodyText(compose_);
        const QRect tipArea = bodyRight(compose_);
        const QImage typed = shootSettled("new_message_typed", body);

        ai_->reset({AIModelAnswer(rewritten)});
        // The pointer rests on the rewrite control at the right end of the format bar until its tip
        // shows, then clicks it and the menu's first style ("Shorter").
        x_->moveMouse(compose_, rewriteControl);
        shootWhen("rewrite_tip",
                  [&](const QImage& screen) { return screen.copy(tipArea) != typed.copy(tipArea); });
        x_->click(compose_, rewriteControl);
        shoot("rewrite_menu");
        x_->click(compose_, rewriteControl + QPoint(40, 22));
        const QImage done = shootWhen("rewritten", [&](const QImage& screen) {
            return screen.copy(body) != typed.copy(body) && !ai_->requests().empty();
        });
        const QImage rewrittenBody = done.copy(body);
        const std::vector<nlohmann::json> requests = ai_->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests.front().at("path").get<std::string>(), "/v1/chat/completions");
        EXPECT_NE(requests.front().at("body").get<std::string>().find(original), std::string::npos)
            << requests.front().dump();
        EXPECT_TRUE(shootSettled("rewrite_menu_closed", tipArea).copy(tipArea) == typed.copy(tipArea))
            << "the rewrite control's tip stays over the body";

        // Undone and done again from the keys, the focus still in the body.
        x_->key("ctrl+z");
        shootWhen("rewrite_undone",
                  [&](const QImage& screen) { return screen.copy(body) == typed.copy(body); });
        x_->key("ctrl+shift+z");
        const QImage redone = shootWhen(
            "rewrite_redone", [&](const QImage& screen) { return screen.copy(body) == rewrittenBody; });

        // A word selected by a double-click, another by a drag, each made bold with the format bar's Bold.
        const QRect frame = x_->geometry(compose_);
        const int lineY = frame.top() + bodyStart.y();
        const std::vector<std::pair<int, int>> words =
            wordsIn(redone, QRect(frame.left() + 15, lineY - 8, frame.width() - 30, 16));
        ASSERT_EQ(words.size(), 11u) << "the words of \"" << rewritten << "\" not found on its line";
        const int saturday = (words[4].first + words[4].second) / 2;
        x_->run("xdotool mousemove --sync " + std::to_string(saturday) + " " + std::to_string(lineY) +
                " click --repeat 2 --delay 60 1");
        x_->click(compose_, boldButton);
        x_->run("xdotool mousemove --sync " + std::to_string(words[10].first + 2) + " " +
                std::to_string(lineY) + " mousedown 1 mousemove --sync " +
                std::to_string((words[10].first + words[10].second) / 2) + " " + std::to_string(lineY) +
                " mousemove --sync " + std::to_string(words[10].second + 5) + " " + std::to_string(lineY) +
                " mouseup 1");
        x_->click(compose_, boldButton);
        shootSettled("bold_words", body);

        const std::size_t before = smtp_->messages().size();
        ASSERT_NO_FATAL_FAILURE(clickSend(compose_));
        const std::vector<std::string> sent = waitForSent(before + 1);
        shoot("rewritten_sent");
        EXPECT_TRUE(app_->running()) << "the program ended on Send\n" << app_->log();
        ASSERT_EQ(sent.size(), before + 1) << smtp_->log();
        EXPECT_NE(sent.back().find("I can come on"), std::string::npos) << sent.back();
        EXPECT_EQ(sent.back().find(original), std::string::npos) << sent.back();
        EXPECT_NE(sent.back().find("<b>Saturday</b>"), std::string::npos) << sent.back();
        EXPECT_NE(sent.back().find("<b>seeds.</b>"), std::string::npos) << sent.back();
    }

    // Dovecot stopped while the app runs: the inbox's tabs and counts stay as they were, and a flag set
    // meanwhile reaches the server once it is back.
    void flagWhileTheServerIsAway() {
        const std::string main = mainWindow();
        x_->activate(main);
        const QRect frame = x_->geometry(main);
        const QRect tabs(frame.left() + 280, frame.top() + 110, 370, 50);
        const QRect counts(frame.left() + 170, frame.top() + 40, 90, 60);
        const QImage before = shootSettled("before_the_outage", tabs);
        dovecot_->stop();
        // Given the time to notice: the connection's end, and a reconnect refused.
        std::this_thread::sleep_for(3s);
        x_->click(main, firstRow);
        x_->key("s");
        const QImage away = shootSettled("flagged_while_away", frame);
        EXPECT_TRUE(away.copy(tabs) == before.copy(tabs))
            << "the inbox tabs changed while the server was away";
        EXPECT_TRUE(away.copy(counts) == before.copy(counts))
            << "the counts changed while the server was away";
        dovecot_->start();
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::string flags;
        while ((flags = dovecot_->doveadm("fetch -u " + address + " flags mailbox INBOX subject Garden"))
                       .find("\\Flagged") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(200ms);
        }
        shoot("server_back");
        EXPECT_NE(flags.find("\\Flagged"), std::string::npos)
            << "the flag did not reach the server: " << flags;
    }

    // An old message with a Japanese sender and subject, opened: its subject is drawn with glyphs, not the
    // empty boxes of a missing font.
    void openAJapaneseMessage() {
        dovecot_->save(address, "INBOX",
                       "From: =?UTF-8?B?" + std::string("55Sw5LitIOiKseWtkA==") +
                           "?= <hanako@example.jp>\r\nTo: alice@example.test\r\n"
                           "Subject: =?UTF-8?B?55uu5qiZ44Go5pu46aGe44Gu55uu6Yyy?=\r\n"
                           "Message-ID: <mokuhyo@example.jp>\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\n"
                           "Date: Mon, 1 Jan 2024 08:00:00 +0000\r\n\r\nよろしくお願いします。\r\n");
        const std::string main = mainWindow();
        ASSERT_FALSE(window("^Tolvex Mail \\(2\\)$").empty());
        // The oldest, so the third row (the steps after this one find the list as before), and then read.
        x_->activate(main);
        x_->click(main, thirdRow);
        const QRect frame = x_->geometry(main);
        // The reader's head right of the sender's picture: the sender, the date, the subject.
        const QRect head(frame.left() + 740, frame.top() + 20, 300, 90);
        const QImage shown = shootWhen(
            "japanese_message", [&](const QImage& screen) { return strokesAcross(screen, head) >= 4; });
        EXPECT_GE(strokesAcross(shown, head), 4) << "the Japanese subject shows as boxes";
    }

    // The most strokes a vertical line crosses within one line of dark text of `area`: 2 for an empty
    // box (its top and bottom), 3 for the likes of "e" and "8", 4 and more for "目" or "書".
    static int strokesAcross(const QImage& screen, const QRect& area) {
        const auto ink = [&](int x, int y) { return screen.pixelColor(x, y).lightness() < 110; };
        int most = 0;
        int top = area.top();
        while (top <= area.bottom()) {
            // One line of text: rows with ink, between rows without.
            const auto rowHasInk = [&](int y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    if (ink(x, y)) {
                        return true;
                    }
                }
                return false;
            };
            while (top <= area.bottom() && !rowHasInk(top)) {
                ++top;
            }
            int bottom = top;
            while (bottom <= area.bottom() && rowHasInk(bottom)) {
                ++bottom;
            }
            for (int x = area.left(); x <= area.right(); ++x) {
                int strokes = 0;
                bool inside = false;
                for (int y = top; y < bottom; ++y) {
                    const bool now = ink(x, y);
                    strokes += now && !inside ? 1 : 0;
                    inside = now;
                }
                most = std::max(most, strokes);
            }
            top = bottom;
        }
        return most;
    }

    // The left and right ends (on the screen) of the words of a line of dark text within `area`: runs of
    // ink columns apart by more than a letter's gap.
    static std::vector<std::pair<int, int>> wordsIn(const QImage& screen, const QRect& area) {
        std::vector<std::pair<int, int>> words;
        int lastInk = -100;
        for (int x = area.left(); x <= area.right(); ++x) {
            bool ink = false;
            for (int y = area.top(); y <= area.bottom() && !ink; ++y) {
                ink = screen.pixelColor(x, y).lightness() < 128;
            }
            if (!ink) {
                continue;
            }
            if (x - lastInk > 4) {
                words.emplace_back(x, x);
            }
            words.back().second = x;
            lastInk = x;
        }
        return words;
    }

    // A chat-completions answer with `content`.
    static test::ModelServer::Answer AIModelAnswer(const std::string& content) {
        return {200,
                nlohmann::json{{"choices",
                                {{{"message", {{"role", "assistant"}, {"content", content}}},
                                  {"finish_reason", "stop"}}}}}
                    .dump(),
                {{"Content-Type", "application/json"}}};
    }

    // Settings (the gear under the sidebar) open in the middle of the main window; its Appearance pane
    // switches to the dark look while it is open, and the segmented controls follow at once.
    void switchLookWithSettingsOpen() {
        const QImage bare = shootSettled("before_settings", x_->geometry(mainWindow()));
        x_->click(mainWindow(), settingsButton);
        settings_ = window("^Settings$");
        ASSERT_FALSE(settings_.empty());
        const QRect frame = x_->geometry(settings_);
        ASSERT_NO_FATAL_FAILURE(expectAShadowUnder(frame, bare));
        const QRect mainFrame = x_->geometry(mainWindow());
        const QPoint drift = frame.center() - mainFrame.center();
        // The main window's title bar makes up the difference of heights.
        EXPECT_LE(std::abs(drift.x()), 30) << "the settings window is not in the middle of the main window";
        EXPECT_LE(std::abs(drift.y()), 30) << "the settings window is not in the middle of the main window";
        const auto at = [&](QPoint point) { return frame.topLeft() + point; };
        shootWhen("settings", [&](const QImage& screen) { return lightness(screen, at({30, 400})) > 200; });
        x_->click(settings_, appearanceRow);
        shootWhen("appearance", [&](const QImage& screen) {
            return lightness(screen, at(darkSegment - QPoint(26, 0))) > 240;
        });
        x_->click(settings_, darkSegment);
        // The pane's card turns dark; so must the unselected segment beside the chosen one.
        const QImage dark = shootWhen("dark_look", [&](const QImage& screen) {
            return lightness(screen, at({30, 400})) < 80;
        });
        const QRect lightSegment(at(lightSegmentPatch), QSize(10, 14));
        int brightest = 0;
        for (int y = lightSegment.top(); y <= lightSegment.bottom(); ++y) {
            for (int x = lightSegment.left(); x <= lightSegment.right(); ++x) {
                brightest = std::max(brightest, lightness(dark, {x, y}));
            }
        }
        EXPECT_LT(brightest, 120) << "the segmented control kept the light look's colours";
    }

    // The settings window, which has no frame, stands out from the main window by a shadow: below its
    // bottom edge the main window is darker than it was before, the most at the edge and less and less
    // further down, as under a sheet.
    void expectAShadowUnder(const QRect& panel, const QImage& bare) {
        // How much darker the row `below` px under the panel is, on average along its middle part.
        const auto darkening = [&](const QImage& shown, int below) {
            const int y = panel.bottom() + below;
            long total = 0;
            int count = 0;
            for (int x = panel.left() + 60; x <= panel.right() - 60; ++x) {
                total += lightness(bare, {x, y}) - lightness(shown, {x, y});
                ++count;
            }
            return static_cast<double>(total) / count;
        };
        double near = 0;
        double middle = 0;
        double far = 0;
        shootWhen("settings_shadow", [&](const QImage& screen) {
            near = darkening(screen, 3);
            middle = darkening(screen, 20);
            far = darkening(screen, 60);
            return near > 15 && middle > 2 && near > middle + 5 && far < 2;
        });
        EXPECT_GT(near, 15) << "no shadow under the settings window";
        EXPECT_GT(near, middle + 5) << "the shade under the settings window does not fade";
        EXPECT_GT(middle, 2) << "the shade under the settings window ends at once";
        EXPECT_LT(far, 2) << "the main window is darker far below the settings window";
    }

    // Started again as root without the web engine's sandbox switch: the HTML message shows as text with
    // a notice, and the program stays.
    void openHTMLAsRootWithoutTheSandboxSwitch() {
        if (geteuid() != 0) {
            return;
        }
        app_->stop(SIGTERM);
        launch("");
        ASSERT_FALSE(mainWindow().empty());
        shootWhen("restarted", [&](const QImage& screen) {
            return test::countPixels(screen, x_->geometry(mainWindow()), accent, 40) > 500 ||
                   test::countPixels(screen, x_->geometry(mainWindow()), darkAccent, 40) > 500;
        });
        x_->click(mainWindow(), firstRow);
        const QRect frame = x_->geometry(mainWindow());
        const QRect reader(frame.left() + frame.width() / 2, frame.top() + 100, frame.width() / 2, 300);
        // The web engine, had it started, would have ended the program at once; the next message still
        // opens.
        QImage shown;
        shootWhen("html_as_text", [&](const QImage& screen) {
            shown = screen.copy(reader);
            return test::countPixels(screen, reader, bannerColour, 6) == 0 &&
                   test::distinctColours(screen, reader) > 20;
        });
        x_->click(mainWindow(), secondRow);
        shootWhen("next_message", [&](const QImage& screen) { return screen.copy(reader) != shown; });
        EXPECT_TRUE(app_->running()) << app_->log();
    }

    // Minimised, then a new message's notification clicked: the window comes back to the front.
    void openFromANotification() {
        const std::string window = mainWindow();
        x_->run("xdotool windowminimize --sync " + window);
        // Kept once the window manager's animation is over and the screen is bare.
        shootWhen("minimised",
                  [&](const QImage& screen) { return test::distinctColours(screen, screen.rect()) <= 2; });
        dovecot_->save(address, "INBOX",
                       "From: Hal Moss <hal@example.org>\r\nTo: alice@example.test\r\nSubject: Lunch?\r\n"
                       "Message-ID: <lunch@example.org>\r\nDate: " +
                           dateNow() + "\r\n\r\nAre you free at noon?\r\n");
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::string calls;
        while ((calls = notificationCalls()).find("Lunch?") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_NE(calls.find("Lunch?"), std::string::npos) << "no notification of the new message: " << calls;
        // The notification server's ids count up from 1, one per Notify.
        int notifies = 0;
        for (auto at = calls.find("Notify"); at != std::string::npos; at = calls.find("Notify", at + 1)) {
            ++notifies;
        }
        test::runCommand(
            "/usr/bin/python3 -c " +
            test::shellQuote("import dbus; b = dbus.SessionBus(); o = b.get_object("
                             "'org.freedesktop.Notifications', '/org/freedesktop/Notifications'); "
                             "o.EmitSignal('org.freedesktop.Notifications', 'ActionInvoked', 'us', "
                             "[dbus.UInt32(" +
                             std::to_string(notifies) +
                             "), 'default'], dbus_interface='org.freedesktop.DBus.Mock')"));
        // Shown and drawn, with the message opened and so read: no unread count in the title.
        shootWhen("opened_from_notification", [&](const QImage& screen) {
            return x_->windowExists(window) && x_->windowShown("^Tolvex Mail$") &&
                   test::distinctColours(screen, x_->geometry(window)) > 20;
        });
        EXPECT_TRUE(x_->windowExists(window)) << "the main window stays minimised";
        EXPECT_EQ(x_->run("xprop -id " + window + " _NET_WM_STATE").find("_NET_WM_STATE_HIDDEN"),
                  std::string::npos);
        EXPECT_EQ(activeWindowOtherThan(""), window) << "the main window is not in front";
    }

    // Every method call the notification server got, one per line.
    std::string notificationCalls() {
        return test::runCommand(
                   "/usr/bin/python3 -c " +
                   test::shellQuote("import dbus; b = dbus.SessionBus(); o = b.get_object("
                                    "'org.freedesktop.Notifications', '/org/freedesktop/"
                                    "Notifications'); print('\\n'.join(str(c[1]) + ' ' + str(list(c[2])) "
                                    "for c in o.GetCalls(dbus_interface='org.freedesktop.DBus.Mock')))"))
            .output;
    }

    // The main window asked to be as small as it goes: it stops at its minimum size.
    void resizeToTheMinimum() {
        x_->run("xdotool windowsize --sync " + mainWindow() + " 400 300");
        EXPECT_EQ(x_->geometry(mainWindow()).size(), QSize(1080, 620));
        // Kept once two screenshots in a row are alike: the layout has caught up.
        QImage last;
        shootWhen("smallest", [&](const QImage& screen) {
            const bool settled = screen == last;
            last = screen;
            return settled;
        });
        // An unread message: the tabs get their badges, the last one at the strip's end.
        dovecot_->save(address, "INBOX",
                       "From: Ola Lind <ola@example.org>\r\nTo: alice@example.test\r\nSubject: Minutes\r\n"
                       "Message-ID: <minutes@example.org>\r\nDate: " +
                           dateNow() + "\r\n\r\nAttached.\r\n");
        ASSERT_FALSE(window("^Tolvex Mail \\(1\\)$").empty());
        const QImage screen = shootWhen("smallest_unread", [&](const QImage& shown) {
            const bool settled = shown == last;
            last = shown;
            return settled;
        });
        // The selected "All" tab's badge, the accent shape furthest right in the tab row of the list: a
        // whole capsule is round at both ends and at least as wide as it is tall.
        const QRect frame = x_->geometry(mainWindow());
        const QRect tabRow(frame.left() + frame.width() / 3, frame.top() + 110, frame.width() / 3, 50);
        const auto column = [&](int x) {
            return test::countPixels(screen, {x, tabRow.top(), 1, 50}, darkBadge);
        };
        int right = tabRow.right();
        while (right > tabRow.left() && column(right) == 0) {
            --right;
        }
        int left = right;
        int tallest = column(right);
        while (left > tabRow.left() && column(left - 1) > 0) {
            tallest = std::max(tallest, column(--left));
        }
        ASSERT_GT(tallest, 8) << "no badge on the All tab";
        EXPECT_GE(right - left + 1, tallest) << "the badge is cut short";
        EXPECT_LT(column(left), tallest * 3 / 4) << "the badge's left end is cut";
        EXPECT_LT(column(right), tallest * 3 / 4) << "the badge's right end is cut";
    }

    // A new message sent later with the menu's first time, "Later today", which is 18:00 when that is at
    // least three hours away: the program's clock is put at 14:00 and, once the message is scheduled, at
    // a minute before 18:00. The list's notice shows whole (on two lines at the window's smallest size);
    // the SMTP server gets the message after that minute, not before.
    void sendLaterAMinuteAhead() {
        using std::chrono::system_clock;
        const auto realNow = std::chrono::floor<std::chrono::seconds>(system_clock::now());
        const auto today = std::chrono::floor<std::chrono::days>(realNow);
        const auto afternoon = today + std::chrono::hours(realNow < today + std::chrono::hours(13) ? 14 : 38);
        setClockOffset(afternoon - realNow);
        std::this_thread::sleep_for(2s);

        const std::string main = mainWindow();
        x_->activate(main);
        x_->key("ctrl+n");
        compose_ = window("^New Message$");
        ASSERT_FALSE(compose_.empty());
        x_->click(compose_, toField);
        x_->type("fay@example.org");
        x_->click(compose_, subjectField);
        x_->type("Seeds");
        x_->click(compose_, bodyStart);
        x_->type("The seeds are in the shed.");
        const QImage typed = shootSettled("send_later_typed", bodyText(compose_));
        x_->click(compose_, sendLaterButton);
        shootWhen("send_later_menu", [&](const QImage& screen) { return screen != typed; });
        x_->key("Down");
        x_->key("Return");
        shootWhen("send_later_scheduled", [&](const QImage&) { return !x_->windowExists(compose_); });

        // The notice beside the list's title: two lines of text, its end not cut at the pane's edge.
        const QRect frame = x_->geometry(main);
        const int listX = 270;
        const QRect notice(frame.left() + listX + 90, frame.top() + 45, 370 - 90 - 4, 36);
        const QImage scheduled = shootSettled("send_later_notice", notice);
        EXPECT_GE(textLines(scheduled, notice), 2) << "the send-later notice is cut to one line";

        const std::size_t before = smtp_->messages().size();
        const auto eighteen = afternoon + std::chrono::hours(4);
        setClockOffset(eighteen - std::chrono::minutes(1) -
                       std::chrono::floor<std::chrono::seconds>(system_clock::now()));
        const auto moved = std::chrono::steady_clock::now();
        while (smtp_->messages().size() == before && std::chrono::steady_clock::now() < moved + 150s) {
            std::this_thread::sleep_for(200ms);
        }
        const auto waited = std::chrono::steady_clock::now() - moved;
        shoot("send_later_sent");
        ASSERT_EQ(smtp_->messages().size(), before + 1) << "the scheduled message was not sent\n"
                                                        << smtp_->log();
        EXPECT_NE(smtp_->messages().back().raw.find("The seeds are in the shed."), std::string::npos);
        EXPECT_GE(waited, 55s) << "sent before its time";
    }

    // The lines of text in `area`: runs of rows that cross glyphs, each row with several separate runs of
    // pixels far from the colour of the area's corner (a border is one run).
    static int textLines(const QImage& screen, const QRect& area) {
        const int ground = screen.pixelColor(area.topLeft()).lightness();
        int lines = 0;
        bool inside = false;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            int runs = 0;
            bool inRun = false;
            for (int x = area.left(); x <= area.right(); ++x) {
                const bool ink = std::abs(screen.pixelColor(x, y).lightness() - ground) > 60;
                runs += ink && !inRun ? 1 : 0;
                inRun = ink;
            }
            const bool text = runs >= 3;
            lines += text && !inside ? 1 : 0;
            inside = text;
        }
        return lines;
    }

    static int lightness(const QImage& screen, QPoint point) { return screen.pixelColor(point).lightness(); }

    test::TempDir folder_;
    std::filesystem::path certificates_;
    std::filesystem::path shots_;
    int shotCount_ = 0;
    std::unique_ptr<test::PrivateKeyring> keyring_;
    std::unique_ptr<test::DovecotServer> dovecot_;
    std::unique_ptr<test::SMTPTestPeer> smtp_;
    std::unique_ptr<test::ModelServer> ai_;
    std::unique_ptr<test::XSession> x_;
    std::unique_ptr<test::ChildProcess> notifications_;
    std::unique_ptr<test::ChildProcess> app_;
    std::string compose_;
    std::string settings_;
};

TEST_F(Walk, FirstDayWithTheWindowApp) {
    ASSERT_NO_FATAL_FAILURE(onboarding());
    ASSERT_NO_FATAL_FAILURE(addAccount());
    ASSERT_NO_FATAL_FAILURE(openFirstHTMLMessage());
    ASSERT_NO_FATAL_FAILURE(replyByClickingAndTyping());
    ASSERT_NO_FATAL_FAILURE(sendReply());
    ASSERT_NO_FATAL_FAILURE(sendLaterAMinuteAhead());
    ASSERT_NO_FATAL_FAILURE(rewriteWithAIAndSend());
    ASSERT_NO_FATAL_FAILURE(flagWhileTheServerIsAway());
    ASSERT_NO_FATAL_FAILURE(openAJapaneseMessage());
    ASSERT_NO_FATAL_FAILURE(switchLookWithSettingsOpen());
    ASSERT_NO_FATAL_FAILURE(openHTMLAsRootWithoutTheSandboxSwitch());
    ASSERT_NO_FATAL_FAILURE(openFromANotification());
    ASSERT_NO_FATAL_FAILURE(resizeToTheMinimum());
}

} // namespace
} // namespace tolvex
