// The peers and the steps every walk starts with: a private keyring and notification server on a session
// bus of its own, a TLS Dovecot, the SMTP peer and an X server with a window manager, then the real
// program with a fresh data folder taken through its first-run pages to an account, only through real
// mouse and key events. Each walk saves its screenshots in build/<type>/screenshots/<its name>/.
#pragma once

#include "net/smtp/smtp_test_peer.h"
#include "support/dovecot_server.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "walk/child_process.h"
#include "walk/x_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::test {

// The add-account sheet: the white card of its size over the dimmed `window`, if it shows.
std::optional<QRect> addAccountSheetIn(const QImage& screen, const QRect& window);

class WalkSession : public ::testing::Test {
protected:
    static constexpr std::chrono::seconds patience{60};
    static inline const std::string address = "alice@example.test";
    static inline const std::string password = "walk-password";
    // The accent of a fresh start in the light look.
    static inline const QColor accent{107, 78, 230};

    // `name`: the folder of the screenshots; `inbox`: the messages the server holds at the start;
    // `screen`: the X server's screen.
    WalkSession(std::string name, std::vector<std::string> inbox, QSize screen = {1600, 1000});

    void SetUp() override;
    void TearDown() override;

    // Starts the program with the walk's data folder. `environment`: more VAR=value words for it.
    void launch(const std::string& environment = "QTWEBENGINE_DISABLE_SANDBOX=1");
    // The first-run pages and the account through the "Other" tile, up to its inbox.
    void signIn();

    // The screen now, saved as the walk's next screenshot.
    QImage shoot(const std::string& name);
    // Takes screenshots until `done` holds for one, which is kept as `name`; fails the step when none does.
    QImage shootWhen(const std::string& name, const std::function<bool(const QImage&)>& done);
    // Kept once two screenshots in a row are alike.
    QImage shootSettled(const std::string& name);
    // The shown window with a title that matches, and that `wanted` takes when given.
    std::string window(const std::string& title,
                       const std::function<bool(const std::string&)>& wanted = nullptr);
    std::string mainWindow() { return window("^Tolvex Mail( \\([0-9]+\\))?$"); }
    // The window that becomes active once `before` no longer is.
    std::string activeWindowOtherThan(const std::string& before);

    // The X server's screen.
    QSize screen_;
    TempDir folder_;
    std::unique_ptr<PrivateKeyring> keyring_;
    std::unique_ptr<DovecotServer> dovecot_;
    std::unique_ptr<SMTPTestPeer> smtp_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<ChildProcess> notifications_;
    std::unique_ptr<ChildProcess> app_;

private:
    void startNotificationServer();
    void pressOnboardingPrimary(const std::string& name);
    std::optional<QPoint> onboardingDot(const QImage& screen);

    std::string name_;
    std::vector<std::string> inbox_;
    std::filesystem::path certificates_;
    std::filesystem::path shots_;
    int shotCount_ = 0;
};

} // namespace tolvex::test
