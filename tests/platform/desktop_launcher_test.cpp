/*
 * Checks what reaches `xdg-open` when an address or a file is opened. The fixture puts a script of
 * that name first on PATH; the launcher starts it, the script records its arguments in a file, and
 * calls() waits for that file and hands its lines to the test. An accepted target must arrive as a
 * single argument, while a refused one must leave no file behind.
 */
#include "platform/desktop_launcher.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace tolvex::test {
namespace {

// A stand-in `xdg-open` first on PATH that writes its argument count and arguments, one a line.
class DesktopLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path script = bin / "xdg-open";
        // The script writes to `calls.partial` and renames it only when done, so calls() cannot
        // read a half-written list.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \""
                              << (bin / "calls.partial").string() << "\"\nmv \""
                              << (bin / "calls.partial").string() << "\" \"" << (bin / "calls").string()
                              << "\"\necho printed\n";
        ::chmod(script.c_str(), 0700);
        if (const char* old = std::getenv("PATH")) {
            oldPath = old;
        }
        ::setenv("PATH", (bin.path().string() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", oldPath.c_str(), 1); }

    // The lines the stand-in wrote, once it has run.
    std::vector<std::string> calls() {
        const std::filesystem::path file = bin / "calls";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        // Removed so that the next calls() waits for the next launch instead of reading this one
        // again. If no file came before the deadline, the list is empty and the comparison in the
        // test fails.
        std::filesystem::remove(file);
        return lines;
    }

    TempDir bin;
    std::string oldPath;
};

TEST_F(DesktopLauncherTest, AddressesAndFilesGoAsOneArgumentWithoutAShell) {
    EXPECT_TRUE(DesktopLauncher::openURL("https://list.example/u?a=$(touch%20x);b=`id`"));
    // The leading "1" is the argument count, so nothing was split off at the `;`. The backticks
    // arrive as %60, while `$`, the brackets and the existing %20 stay as they were.
    EXPECT_EQ(calls(), (std::vector<std::string>{"1", "https://list.example/u?a=$(touch%20x);b=%60id%60"}));

    const std::filesystem::path file = bin / "a b; $(id).pdf";
    EXPECT_TRUE(DesktopLauncher::openFile(file));
    EXPECT_EQ(calls(), (std::vector<std::string>{"1", file.string()}));

    EXPECT_TRUE(DesktopLauncher::openURL("mailto:someone@example.org"));
    EXPECT_EQ(calls(), (std::vector<std::string>{"1", "mailto:someone@example.org"}));
}

TEST_F(DesktopLauncherTest, OtherSchemesAndRelativePathsStartNothing) {
    for (const std::string url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/x",
                                  "smb://server/share", "relative/page.html", "--help", ""}) {
        EXPECT_FALSE(DesktopLauncher::openURL(url)) << url;
    }
    EXPECT_FALSE(DesktopLauncher::openFile("relative.pdf"));
    EXPECT_FALSE(DesktopLauncher::openFile("-rf"));
    // Gives a launch that should not have happened time to write its file. calls() would sit out
    // its full 30 s here.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(bin / "calls"));

    ::setenv("PATH", bin.path().c_str(), 1);
    // PATH now names only this folder, so without the script there is no program to start and even
    // an accepted address must give false.
    std::filesystem::remove(bin / "xdg-open");
    EXPECT_FALSE(DesktopLauncher::openURL("https://example.org/"));
}

} // namespace
} // namespace tolvex::test
