/*
 * Drives a mail program on an X screen of its own and judges it by screenshots. `SetUp` starts the
 * peers, fills the inbox and writes the certificate bundle, all of which `launch` and `signIn`
 * need. The steps then alternate between input sent through `x_` and `shootWhen`, which takes
 * pictures until a condition holds or `patience` runs out. Conditions often store what they found,
 * such as a button's centre, for the next click. Controls are found by colour and by distance from
 * an edge, so a change of layout or accent has to be followed here.
 */
#include "walk/walk_session.h"

#include "support/peer_process.h"
#include "support/peer_required.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;

// The fill of the add-account sheet's fields in the light look.
const QColor fieldFill(0xF4, 0xF4, 0xF6);
// The icon of the "Other" provider tile.
const QColor otherTileColour(28, 154, 166);

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// A panel passes with a height of 612 to 628 and a width of at least 440; a height of 611 is
// refused. The result keeps the panel's corner but is set to 480 by 620, so it does not vary with
// a few pixels of error in the measured edges.
std::optional<QRect> addAccountSheetIn(const QImage& screen, const QRect& window) {
    const std::optional<QRect> panel = panelIn(screen, window, Qt::white);
    if (!panel || std::abs(panel->height() - 620) > 8 || panel->width() < 440) {
        return std::nullopt;
    }
    return QRect(panel->topLeft(), QSize(480, 620));
}

WalkSession::WalkSession(std::string name, std::vector<std::string> inbox, QSize screen)
    : screen_(screen), name_(std::move(name)), inbox_(std::move(inbox)) {}

void WalkSession::SetUp() {
    if (const auto missing = XSession::missingTool()) {
        TOLVEX_PEER_MISSING(*missing + " is not installed");
    }
    if (!PrivateKeyring::available()) {
        TOLVEX_PEER_MISSING("dbus-daemon or gnome-keyring-daemon is not installed");
    }
    try {
        keyring_ = std::make_unique<PrivateKeyring>();
        DovecotOptions options;
        options.users = {{address, password}};
        dovecot_ = std::make_unique<DovecotServer>(options);
        smtp_ = std::make_unique<SMTPTestPeer>(SMTPTestPeer::Security::implicitTLS, "PLAIN,LOGIN", address,
                                               password);
        x_ = std::make_unique<XSession>(screen_.width(), screen_.height());
        startNotificationServer();
    } catch (const std::exception& error) {
        TOLVEX_PEER_MISSING(std::string("a peer could not be started: ") + error.what());
    }
    for (const std::string& message : inbox_) {
        dovecot_->save(address, "INBOX", message);
    }
    // The system's trust anchors and the two throw-away certificates.
    certificates_ = folder_ / "certificates.pem";
    std::ofstream bundle(certificates_);
    // OpenSSL reads `SSL_CERT_FILE` in place of its default file, so the system's anchors have to
    // be copied in beside the peers' certificates.
    bundle << readFile("/etc/ssl/certs/ca-certificates.crt") << readFile(dovecot_->certificatePath())
           << readFile(smtp_->certificatePath());
    bundle.close();
    shots_ = std::filesystem::path(TOLVEX_BINARY_DIR) / "screenshots" / name_;
    std::filesystem::remove_all(shots_);
    std::filesystem::create_directories(shots_);
}

void WalkSession::TearDown() {
    if (app_ && HasFailure()) {
        std::cerr << "--- the program's output ---\n" << app_->log() << "\n";
    }
    // Destroying the process object sends SIGTERM and waits, so the program ends while the peers
    // held in the other members still run.
    app_.reset();
}

void WalkSession::launch(const std::string& environment) {
    for (const char* sub : {"home", "config", "data", "run"}) {
        std::filesystem::create_directories(folder_ / sub);
    }
    // The XDG rules ask for a runtime folder that its owner alone can access.
    std::filesystem::permissions(folder_ / "run", std::filesystem::perms::owner_all);
    const auto quoted = [](const std::filesystem::path& path) { return shellQuote(path.string()); };
    // `exec env` replaces the shell, so the pid that `ChildProcess` watches is the program's own.
    // Clearing `QT_QPA_PLATFORM` keeps a setting of the test run, such as `offscreen`, from
    // drawing the program somewhere other than this display. `environment` is pasted in unquoted,
    // so it has to arrive as finished shell assignments, for example `NAME=value`.
    app_ = std::make_unique<ChildProcess>(
        "cd " + quoted(folder_.path()) + " && exec env -u QT_QPA_PLATFORM -u TOLVEX_DATA_DIR DISPLAY=" +
            x_->display() + " HOME=" + quoted(folder_ / "home") +
            " XDG_CONFIG_HOME=" + quoted(folder_ / "config") + " XDG_DATA_HOME=" + quoted(folder_ / "data") +
            " XDG_RUNTIME_DIR=" + quoted(folder_ / "run") + " SSL_CERT_FILE=" + quoted(certificates_) +
            " TOLVEX_REDUCE_MOTION=1 " + environment + " " + TOLVEX_MAIL_PROGRAM,
        folder_ / "program.log");
}

void WalkSession::startNotificationServer() {
    notifications_ = std::make_unique<ChildProcess>(
        "exec /usr/bin/python3 -m dbusmock --template notification_daemon -p " +
            shellQuote(R"({"capabilities": "actions body body-markup"})"),
        folder_ / "notifications.log");
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The name has an owner only once the server is on the bus, so this waits for readiness and
    // not merely for a started process. A server that ends early stops the wait without using up
    // `patience`.
    while (runCommand("dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                      "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications")
               .output.find("boolean true") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || !notifications_->running()) {
            throw std::runtime_error("the notification server did not start: " + notifications_->log());
        }
        std::this_thread::sleep_for(20ms);
    }
}

QImage WalkSession::shoot(const std::string& name) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d_", ++shotCount_);
    return x_->screenshot(shots_ / (number + name + ".png"));
}

QImage WalkSession::shootWhen(const std::string& name, const std::function<bool(const QImage&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const auto scratch = folder_ / "scratch.png";
    for (;;) {
        const QImage screen = x_->screenshot(scratch);
        if (done(screen) || std::chrono::steady_clock::now() > deadline) {
            // `done` runs a second time on the picture that ended the loop, so a condition that
            // keeps state has to cope with the repeat. The picture returned is a fresh one from
            // `shoot`, taken a moment later than the one judged.
            EXPECT_TRUE(done(screen)) << "the screen never showed " << name;
            return shoot(name);
        }
        EXPECT_TRUE(app_->running()) << app_->log();
        // A program that has ended will not bring about the awaited screen, so the wait is cut
        // short and the last scratch picture goes back without a numbered copy.
        if (!app_->running()) {
            return screen;
        }
    }
}

QImage WalkSession::shootSettled(const std::string& name) {
    // Starts null and so differs from the first screenshot; the earliest possible match is between
    // the first and the second.
    QImage last;
    return shootWhen(name, [&](const QImage& screen) {
        const bool settled = screen == last;
        last = screen;
        return settled;
    });
}

std::string WalkSession::window(const std::string& title,
                                const std::function<bool(const std::string&)>& wanted) {
    const std::optional<std::string> found = x_->waitForWindow(title, patience, wanted);
    if (!found) {
        shoot("no_window");
        ADD_FAILURE() << "no window " << title << " shown; there are:\n"
                      << runCommand("DISPLAY=" + x_->display() +
                                    " xdotool search --onlyvisible --name . getwindowname %@")
                             .output;
    }
    // An empty string means that no window came. The failure recorded above is not fatal, so a
    // caller that needs the window has to check for it.
    return found.value_or("");
}

std::string WalkSession::activeWindowOtherThan(const std::string& before) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const CommandResult active =
            runCommand("DISPLAY=" + x_->display() + " xdotool getactivewindow 2>/dev/null");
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

// Goes from a fresh start through the onboarding pages and the account sheet to the inbox. A fatal
// assertion returns from this function only, so callers wrap it in `ASSERT_NO_FATAL_FAILURE`.
void WalkSession::signIn() {
    launch();
    ASSERT_FALSE(mainWindow().empty());
    // Welcome, the promise, notifications (on: the walk's notification server answers).
    for (const char* page : {"welcome", "promise", "notifications"}) {
        ASSERT_NO_FATAL_FAILURE(pressOnboardingPrimary(page));
    }
    std::optional<QPoint> other;
    shootWhen("providers", [&](const QImage& screen) {
        return (other = centreOf(screen, x_->geometry(mainWindow()), otherTileColour, 300)).has_value();
    });
    ASSERT_TRUE(other);
    const std::string windows = x_->managedWindows();
    x_->clickScreen(*other);
    // The sheet is a card over the main window. Its address field has the focus as it opens; the server
    // settings open by themselves for an unknown provider.
    std::optional<QRect> card;
    shootWhen("sheet_open", [&](const QImage& screen) {
        return (card = addAccountSheetIn(screen, x_->geometry(mainWindow()))).has_value();
    });
    ASSERT_TRUE(card) << "no add-account sheet over the main window";
    EXPECT_EQ(x_->managedWindows(), windows) << "the add-account sheet is a window of its own";
    const QRect sheetFrame = *card;
    const auto fill = [&](QPoint field, const std::string& text) {
        x_->clickScreen(sheetFrame.topLeft() + field);
        // Selects what the field holds, so the typed text replaces a prefilled value.
        x_->key("ctrl+a");
        x_->type(text);
    };
    x_->type(address);
    // The fields, told by their fill down a line through the server fields: the last three are the
    // password and the two servers (the port fields lie beside the servers).
    const auto fields = [&](const QImage& screen) {
        std::vector<int> middles;
        int top = -1;
        // Runs one row past the sheet: that row counts as outside and closes a field that reaches
        // the bottom edge.
        for (int y = sheetFrame.top(); y <= sheetFrame.bottom() + 1; ++y) {
            const bool inside =
                y <= sheetFrame.bottom() &&
                countPixels(screen, QRect(sheetFrame.left() + 28, y, 1, 1), fieldFill, 2) == 1;
            if (inside && top < 0) {
                top = y;
            } else if (!inside && top >= 0) {
                // Runs under 15 rows are dropped. With the sheet's top at 50, fill in rows 100 to
                // 129 ends at y = 130: 30 rows, middle 115, stored as 65 from the sheet's top.
                if (y - top >= 15) {
                    middles.push_back((top + y) / 2 - sheetFrame.top());
                }
                top = -1;
            }
        }
        return middles;
    };
    std::vector<int> rows;
    // Counting from the end keeps the three indexes below right however many rows lie above them;
    // with four rows they are 1, 2 and 3.
    shootWhen("sheet", [&](const QImage& screen) { return (rows = fields(screen)).size() >= 4; });
    ASSERT_GE(rows.size(), 4u);
    const int imap = rows[rows.size() - 2];
    const int smtp = rows[rows.size() - 1];
    fill({240, rows[rows.size() - 3]}, password);
    fill({130, imap}, "127.0.0.1");
    fill({284, imap}, std::to_string(dovecot_->imapsPort()));
    fill({130, smtp}, "127.0.0.1");
    fill({284, smtp}, std::to_string(smtp_->port()));
    x_->key("Return");
    shootWhen("signed_in",
              [&](const QImage& screen) { return !addAccountSheetIn(screen, x_->geometry(mainWindow())); });
    const QRect frame = x_->geometry(mainWindow());
    const QRect buttons(frame.left(), frame.bottom() - 130, frame.width(), 70);
    std::optional<QPoint> open;
    shootWhen("ready", [&](const QImage& screen) {
        return (open = centreOf(screen, buttons, accent, 1000)).has_value();
    });
    ASSERT_TRUE(open);
    x_->clickScreen(*open);
    shootWhen("inbox", [&](const QImage& screen) { return !onboardingDot(screen); });
}

// The strip lies 55 to 26 pixels above the frame's bottom. The button strip ends 61 above it, so
// the two searches share no row and the button's accent there is not counted as a dot.
std::optional<QPoint> WalkSession::onboardingDot(const QImage& screen) {
    const QRect frame = x_->geometry(mainWindow());
    return centreOf(screen, QRect(frame.left(), frame.bottom() - 55, frame.width(), 30), accent, 10);
}

void WalkSession::pressOnboardingPrimary(const std::string& name) {
    const QRect frame = x_->geometry(mainWindow());
    const QRect buttons(frame.left(), frame.bottom() - 130, frame.width(), 70);
    std::optional<QPoint> dot;
    std::optional<QPoint> button;
    shootWhen(name, [&](const QImage& screen) {
        dot = onboardingDot(screen);
        button = centreOf(screen, buttons, accent, 1000);
        return dot && button;
    });
    ASSERT_TRUE(dot && button);
    x_->clickScreen(*button);
    // The dot's centre tells the pages apart: the press has worked once the dot sits elsewhere or
    // is gone, as an empty optional also differs from the old value.
    shootWhen(name + "_pressed", [&](const QImage& screen) { return onboardingDot(screen) != dot; });
}

} // namespace tolvex::test
