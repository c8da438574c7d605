// Links handed to the desktop: the ledger row written first (host, explicit port, encryption, reason),
// links without a host or without a ledger opened without one, refused schemes; and the desktop's
// notification settings started by the desktop's name.
#include "app/notification_settings.h"
#include "app/open_in_browser.h"
#include "app/recording_desktop.h"
#include "net/network_ledger.h"
#include "store/mail_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace tolvex::test {
namespace {

// Checks how a link is handed to the desktop and how the desktop's notification settings are
// started. The link tests call openInBrowser with a recording desktop and a ledger over a real
// store, then read the rows back from the store and the opened URLs from the desktop. The settings
// tests first compare the command chosen for a desktop name, then start a small script found
// through PATH. That last test changes environment variables of the whole process and puts them
// back at its end.
class OpenInBrowserTest : public ::testing::Test {
protected:
    std::vector<NetworkEvent> rows() const { return store_->fetchNetworkEvents(100); }

    // Declared before the store because the database lies in this folder: members are destroyed in
    // reverse order, so the folder goes last.
    TempDir folder_;
    std::shared_ptr<MailStore> store_ =
        std::make_shared<MailStore>((folder_ / "mail.sqlite").string(), Bytes(32, 5));
    std::shared_ptr<NetworkLedger> ledger_ = std::make_shared<NetworkLedger>(store_);
    RecordingDesktop desktop_;
};

TEST_F(OpenInBrowserTest, WebLinksAreRecordedBeforeTheyOpen) {
    struct Case {
        std::string url;
        std::string host;
        std::optional<int> port;
        bool encrypted;
    };
    // The host is recorded in lower case and encryption follows the scheme, whose case does not
    // matter. A port is recorded only if the link names one, so plain https gives no port, not
    // 443.
    const std::vector<Case> cases = {
        {"https://Shop.Example.COM:8443/offer?id=1", "shop.example.com", 8443, true},
        {"http://news.example.org/story", "news.example.org", std::nullopt, false},
        {"HTTPS://docs.example.net/", "docs.example.net", std::nullopt, true},
    };
    for (const Case& link : cases) {
        EXPECT_TRUE(openInBrowser(desktop_, ledger_, link.url, "Link clicked in a message")) << link.url;
        const std::vector<NetworkEvent> written = rows();
        ASSERT_FALSE(written.empty()) << link.url;
        // Rows pile up over the loop, so the front one must belong to the link just opened; this
        // relies on the store giving the newest first.
        const NetworkEvent& row = written.front();
        EXPECT_EQ(row.kind, "browser") << link.url;
        EXPECT_EQ(row.host, link.host) << link.url;
        EXPECT_EQ(row.port, link.port) << link.url;
        EXPECT_EQ(row.encrypted, link.encrypted) << link.url;
        EXPECT_EQ(row.accountID, std::nullopt) << link.url;
        EXPECT_EQ(row.detail, "Link clicked in a message") << link.url;
    }
    EXPECT_EQ(rows().size(), cases.size());
    ASSERT_EQ(desktop_.opened().size(), cases.size());
    // The desktop gets the URL as it was written, capitals in the host included; lower case is for
    // the ledger row only.
    EXPECT_EQ(desktop_.opened().front(), cases.front().url);
}

TEST_F(OpenInBrowserTest, MailtoOrNoLedgerOpensWithoutARowAndOtherSchemesNothing) {
    EXPECT_TRUE(
        openInBrowser(desktop_, ledger_, "mailto:kim@example.com?subject=Hi", "Link clicked in a message"));
    EXPECT_TRUE(openInBrowser(desktop_, nullptr, "https://example.org/", "Tolvex Mail download page"));
    // The second link had no ledger to write to, so the empty table says something about the
    // mailto link alone.
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(desktop_.opened(),
              (std::vector<std::string>{"mailto:kim@example.com?subject=Hi", "https://example.org/"}));

    for (const std::string url :
         {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/x", "not a link"}) {
        EXPECT_FALSE(openInBrowser(desktop_, ledger_, url, "Link clicked in a message")) << url;
    }
    EXPECT_TRUE(rows().empty());
    // Still the two links from above: a refused URL returns false, writes no row and never reaches
    // the desktop.
    EXPECT_EQ(desktop_.opened().size(), 2u);
}

TEST(NotificationSettings, ThePanelByDesktopName) {
    using Command = std::optional<std::vector<std::string>>;
    // A name can be a list separated by colons, so ubuntu:GNOME matches by its second entry.
    // Entries must match whole but in either case: kde is found, while GNOME-Flashback does not
    // pass for GNOME.
    const std::vector<std::pair<std::string, Command>> table = {
        {"GNOME", std::vector<std::string>{"gnome-control-center", "notifications"}},
        {"ubuntu:GNOME", std::vector<std::string>{"gnome-control-center", "notifications"}},
        {"KDE", std::vector<std::string>{"systemsettings", "kcm_notifications"}},
        {"kde", std::vector<std::string>{"systemsettings", "kcm_notifications"}},
        {"XFCE", std::nullopt},
        {"", std::nullopt},
        {"GNOME-Flashback:Unity", std::nullopt},
    };
    for (const auto& [desktop, command] : table) {
        EXPECT_EQ(NotificationSettings::command(desktop), command) << desktop;
    }
}

TEST(NotificationSettings, StartsTheProgramFoundOnThePath) {
    const TempDir bin;
    const std::filesystem::path script = bin / "gnome-control-center";
    // The script writes its arguments one per line to a partial file and then renames it. The
    // rename makes the finished file appear in one step, so the wait below cannot end on a
    // half-written one.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (bin / "calls.partial").string()
                          << "\"\nmv \"" << (bin / "calls.partial").string() << "\" \""
                          << (bin / "calls").string() << "\"\n";
    ::chmod(script.c_str(), 0700);
    // The old values are copied into strings because a later setenv may invalidate the pointers
    // that getenv returned.
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    const char* const oldDesktop = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string savedDesktop = oldDesktop != nullptr ? oldDesktop : "";
    ::setenv("PATH", (bin.path().string() + ":" + oldPath).c_str(), 1);

    ::setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    // The script is already on the PATH here, so the refusal comes from the desktop's name and not
    // from a missing program.
    EXPECT_FALSE(openNotificationSettings());
    ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
    EXPECT_TRUE(openNotificationSettings());
    // The script runs as a process of its own and may finish after the call has returned. The wait
    // ends as soon as the file exists; 30 seconds only bounds a failing run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(bin / "calls") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream calls(bin / "calls");
    std::string argument;
    std::getline(calls, argument);
    // The shell's argument list leaves out the program's own name, so the first line is the
    // panel's name.
    EXPECT_EQ(argument, "notifications");

    ::setenv("PATH", oldPath.c_str(), 1);
    // A variable that was not set has to be removed again, since an empty value is not the same as
    // none.
    if (oldDesktop != nullptr) {
        ::setenv("XDG_CURRENT_DESKTOP", savedDesktop.c_str(), 1);
    } else {
        ::unsetenv("XDG_CURRENT_DESKTOP");
    }
}

} // namespace
} // namespace tolvex::test
