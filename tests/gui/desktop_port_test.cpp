// The window app's desktop port: other programs get the address or file as one argument, never through
// a shell; the clipboard marks secrets for clipboard managers.
#include "gui/qt_application.h"
#include "gui/system/qt_desktop.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace tolvex {
namespace {

std::string waitForFile(const std::filesystem::path& file) {
    for (int attempt = 0; attempt < 250 && !std::filesystem::exists(file); ++attempt) {
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(20ms);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DesktopPort, OpensAddressesAndFilesAsOneArgumentOfXdgOpen) {
    test::TempDir folder;
    // An xdg-open that writes down its arguments, one per line.
    const auto fake = folder / "xdg-open";
    {
        std::ofstream script(fake);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\nmv "
                  "\"$0.args.tmp\" "
                  "\"$0.args\"\n";
    }
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH");
    setenv("PATH", (folder.path().string() + ":" + path).c_str(), 1);
    const auto recorded = folder / "xdg-open.args";

    QtDesktop desktop;
    const std::string hostile = "https://example.org/a;touch " + (folder / "ran").string() + ";$(id)";
    ASSERT_TRUE(desktop.openURL(hostile));
    EXPECT_EQ(waitForFile(recorded), hostile + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "ran"));

    std::filesystem::remove(recorded);
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    ASSERT_TRUE(desktop.openFile("-rf notes.txt"));
    std::filesystem::current_path(cwd);
    EXPECT_EQ(waitForFile(recorded), (folder / "-rf notes.txt").string() + "\n");

    setenv("PATH", folder.path().string().c_str(), 1);
    std::filesystem::remove(fake);
    EXPECT_FALSE(desktop.openURL("https://example.org"));
    setenv("PATH", path.c_str(), 1);
}

TEST(DesktopPort, SecretsCarryThePasswordManagerHint) {
    QtDesktop desktop;
    desktop.copySecretToClipboard("482913");
    const QMimeData* const data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text().toStdString(), "482913");
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")).toStdString(), "secret");
    desktop.copyToClipboard("plain");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "plain");
    EXPECT_FALSE(
        QApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
}

} // namespace
} // namespace tolvex
