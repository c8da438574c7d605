/*
 * Starts a private X display with a window manager on it, drives both through shell commands, and
 * measures the screenshots taken there. The constructor must learn the display number first,
 * because each later command is prefixed with it as DISPLAY. Window ids travel as plain strings:
 * waitForWindow finds one, and the geometry, focus and mouse methods put it into their command
 * lines. Acting on a window throws when the tool fails, while looking for one treats failure as
 * absence. The pixel functions at the end need no session, only an image and an area, which they
 * clip to the image.
 */
#include "walk/x_session.h"

#include "support/peer_process.h"

#include <QColor>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;

// A file that does not exist yet reads as empty text, so this can be polled while another process
// creates the file.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Text of nothing but spaces and newlines comes out empty: npos + 1 wraps to 0, so the first erase
// takes everything.
std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(" \n") + 1);
    text.erase(0, text.find_first_not_of(" "));
    return text;
}

// Polls `done` every 20 ms until it holds or `patience` has passed.
template <typename Done> bool poll(Done done, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The condition is tested before the clock, so even a patience of zero gets one try.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

} // namespace

std::optional<std::string> XSession::missingTool() {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "import", "xprop", "xwininfo"}) {
        if (runCommand(std::string("command -v ") + tool).exitCode != 0) {
            return tool;
        }
    }
    return std::nullopt;
}

XSession::XSession(int width, int height) {
    // The server picks a free display and writes its number once it takes connections.
    const auto number = folder_ / "display";
    // The shell opens the file as descriptor 3, where -displayfd writes the number. With exec the
    // shell becomes Xvfb, so running() reports on the server itself.
    server_ = std::make_unique<ChildProcess>("exec Xvfb -displayfd 3 -screen 0 " + std::to_string(width) +
                                                 "x" + std::to_string(height) + "x24 -nolisten tcp 3>" +
                                                 shellQuote(number.string()),
                                             folder_ / "xvfb.log");
    // The newline shows that the number is complete, not half written. A server that dies ends the
    // wait early and also makes poll return true, hence the second running() check.
    if (!poll([&] { return readFile(number).find('\n') != std::string::npos || !server_->running(); }, 30s) ||
        !server_->running()) {
        throw std::runtime_error("Xvfb did not start: " + server_->log());
    }
    display_ = ":" + trimmed(readFile(number));
    windowManager_ = std::make_unique<ChildProcess>("DISPLAY=" + display_ + " exec openbox --sm-disable",
                                                    folder_ / "openbox.log");
    // A window manager sets this root property once it has taken charge; before that, windows
    // would be neither placed nor focused by it.
    const bool managed = poll(
        [&] {
            return runCommand("DISPLAY=" + display_ + " xprop -root _NET_SUPPORTING_WM_CHECK")
                       .output.find("window id") != std::string::npos;
        },
        30s);
    if (!managed) {
        throw std::runtime_error("openbox did not start: " + windowManager_->log());
    }
}

XSession::~XSession() {
    // The window manager is a client of the server, so it goes first. If the constructor throws,
    // this body does not run, but reverse member order gives the same sequence.
    windowManager_.reset();
    server_.reset();
}

// The command line reaches the shell as it stands, so callers quote their own arguments. Error
// output is dropped, and the exception carries standard output only.
std::string XSession::run(const std::string& commandLine) const {
    const CommandResult result = runCommand("DISPLAY=" + display_ + " " + commandLine + " 2>/dev/null");
    if (result.exitCode != 0) {
        throw std::runtime_error(commandLine + " failed: " + result.output);
    }
    return result.output;
}

std::optional<std::string>
XSession::waitForWindow(const std::string& title, std::chrono::milliseconds patience,
                        const std::function<bool(const std::string&)>& wanted) const {
    std::string found;
    const bool shown = poll(
        [&] {
            const CommandResult result =
                runCommand("DISPLAY=" + display_ + " xdotool search --onlyvisible --name " +
                           shellQuote(title) + " 2>/dev/null");
            // xdotool search exits with an error when nothing matches, which here just means "not
            // yet", so run(), which would throw, is not used.
            std::istringstream windows(result.exitCode == 0 ? result.output : std::string());
            for (std::string window; std::getline(windows, window);) {
                if (!trimmed(window).empty() && (!wanted || wanted(trimmed(window)))) {
                    found = trimmed(window);
                    return true;
                }
            }
            return false;
        },
        patience);
    return shown ? std::optional(found) : std::nullopt;
}

// A closed window makes xwininfo fail, which gives false here instead of an exception. A window
// that exists but is unmapped is not IsViewable and gives false too.
bool XSession::windowExists(const std::string& window) const {
    const CommandResult result =
        runCommand("DISPLAY=" + display_ + " xwininfo -id " + window + " 2>/dev/null");
    return result.exitCode == 0 && result.output.find("IsViewable") != std::string::npos;
}

bool XSession::windowShown(const std::string& title) const {
    return waitForWindow(title, 0ms).has_value();
}

QRect XSession::geometry(const std::string& window) const {
    // xwininfo's "Absolute upper-left X:  N", "Width: N" lines.
    std::istringstream lines(run("xwininfo -id " + window));
    int x = 0, y = 0, width = 0, height = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        // "  Absolute upper-left X:  120" gives this name without its indent and the value "
        // 120", whose leading spaces stoi skips. Comparing whole names keeps the "Relative
        // upper-left" lines out.
        const std::string name = trimmed(line.substr(0, colon));
        const std::string value = line.substr(colon + 1);
        if (name == "Absolute upper-left X") {
            x = std::stoi(value);
        } else if (name == "Absolute upper-left Y") {
            y = std::stoi(value);
        } else if (name == "Width") {
            width = std::stoi(value);
        } else if (name == "Height") {
            height = std::stoi(value);
        }
    }
    return {x, y, width, height};
}

std::string XSession::focusedWindow() const {
    return trimmed(run("xdotool getwindowfocus"));
}

// Returns xprop's whole line, with ids in hexadecimal, whereas xdotool prints them in decimal, so
// the two do not compare as strings.
std::string XSession::managedWindows() const {
    return trimmed(run("xprop -root _NET_CLIENT_LIST"));
}

void XSession::activate(const std::string& window) const {
    run("xdotool windowactivate --sync " + window);
}

void XSession::moveMouse(const std::string& window, QPoint point) const {
    // --sync waits for the pointer to arrive; otherwise a following click could land at the old
    // position.
    run("xdotool mousemove --sync --window " + window + " " + std::to_string(point.x()) + " " +
        std::to_string(point.y()));
}

void XSession::click(const std::string& window, QPoint point) const {
    moveMouse(window, point);
    // No window is named, so the press goes to whatever lies on top under the pointer, as with a
    // real mouse.
    run("xdotool click 1");
}

void XSession::clickScreen(QPoint point) const {
    run("xdotool mousemove --sync " + std::to_string(point.x()) + " " + std::to_string(point.y()) +
        " click 1");
}

void XSession::type(const std::string& text) const {
    // The "--" lets text that begins with a dash be typed instead of read as an option. The keys
    // go to the focused window.
    run("xdotool type --delay 20 -- " + shellQuote(text));
}

void XSession::key(const std::string& keys) const {
    run("xdotool key --delay 30 " + keys);
}

QImage XSession::screenshot(const std::filesystem::path& file) const {
    std::filesystem::create_directories(file.parent_path());
    run("import -window root " + shellQuote(file.string()));
    QImage image(QString::fromStdString(file.string()));
    // QImage does not throw on an unreadable file; it only comes out null.
    if (image.isNull()) {
        throw std::runtime_error("no screenshot in " + file.string());
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

int countPixels(const QImage& image, const QRect& area, QColor colour, int tolerance) {
    int count = 0;
    // An area wholly outside the image leaves an empty rectangle, so the loops do not run and the
    // count is 0.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += std::abs(pixel.red() - colour.red()) <= tolerance &&
                             std::abs(pixel.green() - colour.green()) <= tolerance &&
                             std::abs(pixel.blue() - colour.blue()) <= tolerance
                         ? 1
                         : 0;
        }
    }
    return count;
}

std::optional<QPoint> centreOf(const QImage& image, const QRect& area, QColor colour, int least,
                               int tolerance) {
    // Wide sums, since a fully matching 2560 by 1440 image adds up to about 4.7 billion for x,
    // beyond a 32-bit int.
    long long sumX = 0;
    long long sumY = 0;
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) <= tolerance &&
                std::abs(pixel.green() - colour.green()) <= tolerance &&
                std::abs(pixel.blue() - colour.blue()) <= tolerance) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    }
    if (count < least) {
        return std::nullopt;
    }
    // This is the mean position, rounded down, so two separate patches give a point between them
    // that may not have the colour.
    return QPoint(static_cast<int>(sumX / count), static_cast<int>(sumY / count));
}

int distinctColours(const QImage& image, const QRect& area) {
    std::set<QRgb> colours;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Keeps the upper four bits of each channel and drops alpha: 0xFF1A2B3C becomes
            // 0x102030.
            colours.insert(image.pixel(x, y) & 0xF0F0F0);
        }
    }
    return static_cast<int>(colours.size());
}

std::optional<QRect> panelIn(const QImage& image, const QRect& area, QColor fill) {
    const QRect inside = area.intersected(image.rect());
    const auto filled = [&](int x, int y) {
        return inside.contains(x, y) && countPixels(image, QRect(x, y, 1, 1), fill, 1) == 1;
    };
    const int middle = inside.center().y();
    // The ends are the outermost fill pixels of the row. What lies between is not checked, so text
    // on the panel does no harm, but two panels side by side count as one.
    int left = inside.left();
    while (left <= inside.right() && !filled(left, middle)) {
        ++left;
    }
    int right = inside.right();
    while (right >= left && !filled(right, middle)) {
        --right;
    }
    // With no fill in the row, left ends one past right and the difference is -1. Passing this
    // test also keeps the column 10 px in between the two ends.
    if (right - left < 40) {
        return std::nullopt;
    }
    // Along the line from the middle row, until more than a few rows in a row are not the fill.
    const int x = left + 10;
    // Walks up or down and remembers the last fill row. If that is 60, fill at row 64 is still
    // reached and the walk goes on, but at row 65 the distance is 5 and it stops, so gaps of up to
    // three rows are bridged.
    const auto end = [&](int step) {
        int last = middle;
        for (int y = middle; inside.contains(x, y) && std::abs(y - last) <= 4; y += step) {
            last = filled(x, y) ? y : last;
        }
        return last;
    };
    return QRect(QPoint(left, end(-1)), QPoint(right, end(1)));
}

} // namespace tolvex::test
