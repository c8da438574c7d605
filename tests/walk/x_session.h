// An X server of the test's own (Xvfb on a display it picks itself) with a small window manager
// (openbox), so windows are placed, raised and focused as on a desktop, and the X tools that use it as a
// person would: xdotool for the mouse and the keys, import for screenshots, xprop and xwininfo to look.
#pragma once

#include "support/temp_dir.h"
#include "walk/child_process.h"

#include <QImage>
#include <QRect>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvex::test {

class XSession {
public:
    // The missing program among those the session runs, if any.
    static std::optional<std::string> missingTool();

    // Throws std::runtime_error when the server or the window manager does not come up.
    explicit XSession(int width = 1600, int height = 1000);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }

    // Runs a command line against this display; its standard output. Throws std::runtime_error with the
    // output when it fails.
    std::string run(const std::string& commandLine) const;

    // The first shown window whose title matches `title` (a regular expression) and that `wanted` takes
    // (when given), waiting up to `patience`.
    std::optional<std::string>
    waitForWindow(const std::string& title, std::chrono::milliseconds patience,
                  const std::function<bool(const std::string&)>& wanted = nullptr) const;
    // Whether the window is still there and shown.
    bool windowExists(const std::string& window) const;
    // Whether a window with that title is shown now.
    bool windowShown(const std::string& title) const;
    // The window's frame-less geometry on the screen.
    QRect geometry(const std::string& window) const;
    // The window that has the keyboard focus.
    std::string focusedWindow() const;
    // The windows the window manager manages, as the root window lists them.
    std::string managedWindows() const;

    // Brings the window forward with the keyboard focus, as a click on its title would.
    void activate(const std::string& window) const;
    // A real click through the X server at a point of the window (its own coordinates).
    void click(const std::string& window, QPoint point) const;
    void moveMouse(const std::string& window, QPoint point) const;
    // The same at a point of the screen (as screenshots have it).
    void clickScreen(QPoint point) const;
    // Types text as key presses, or presses a key combination such as "ctrl+Return".
    void type(const std::string& text) const;
    void key(const std::string& keys) const;

    // The whole screen, also saved as `file`.
    QImage screenshot(const std::filesystem::path& file) const;

private:
    TempDir folder_;
    std::string display_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> windowManager_;
};

// Pixels of `image` inside `area` within `tolerance` (per channel) of `colour`.
int countPixels(const QImage& image, const QRect& area, QColor colour, int tolerance = 8);
// The middle of the pixels of `area` near `colour`, if there are at least `least` of them.
std::optional<QPoint> centreOf(const QImage& image, const QRect& area, QColor colour, int least = 200,
                               int tolerance = 8);
// The distinct colours of `area` (after rounding each channel to 16 levels): a blank area has one or two.
int distinctColours(const QImage& image, const QRect& area);
// The panel filled with `fill` across the middle of `area`: its ends on the middle row, its top and bottom
// down a line 10 px in from its left end (gaps of a few pixels, such as a hairline, bridged), if there is
// one.
std::optional<QRect> panelIn(const QImage& image, const QRect& area, QColor fill);

} // namespace tolvex::test
