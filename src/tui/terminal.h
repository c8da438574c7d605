// The controlling terminal while the terminal client runs: raw mode, bracketed paste and the alternate
// screen, put back on restore(), on a fatal signal and on std::terminate; frames written as their changes;
// the window size and its changes; and a reader thread that turns typed bytes into keys. Only the standard
// descriptors are used: 0 for input and attributes, 1 for output and the window size.
//
// enter, restore, present and onResize run on the main thread. Destroying a terminal does not restore it:
// that is restore's job alone (a fatal signal still puts back the terminal entered last).
#pragma once

#include "tui/canvas.h"
#include "tui/key.h"

#include <termios.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvex {

class RunLoop;

class Terminal {
public:
    struct Size {
        int columns = 0;
        int rows = 0;

        bool operator==(const Size&) const = default;
    };

    Terminal() = default;
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Standard input and standard output are both terminals.
    static bool isInteractive();
    // The window size of descriptor 1; 100 × 30 when it cannot be read or is zero.
    static Size size();

    // Raw mode (recorded in isRaw, ownsMode and rawModeError), then the alternate screen with the cursor
    // hidden and bracketed paste on, also when raw mode failed: the caller then restores at once. Nothing
    // when already active.
    void enter();
    // Resets attributes, turns bracketed paste off, shows the cursor, leaves the alternate screen and puts
    // back the attributes read by enter. Nothing when not active, so a second call writes nothing.
    void restore();
    // The frame in one write; with a cursor position (x, y) the cursor shows there afterwards. Only the
    // cells that differ from the frame presented last are written, and nothing at all when neither they
    // nor the cursor differ; the first frame after enter, after a failed write and at a new size is
    // written whole.
    void present(const Canvas& canvas, std::optional<std::pair<int, int>> cursor = std::nullopt);
    // Writes all of `text` to descriptor 1, continuing partial writes; a write that fails or writes nothing
    // drops the rest silently and gives false.
    static bool write(std::string_view text);
    // Runs `handler` on the loop's thread for each group of window-size changes (SIGWINCH through the
    // loop). Call on the loop's thread before other threads start, so they all keep SIGWINCH blocked.
    void onResize(RunLoop& loop, std::function<void()> handler);
    // Starts a detached thread that reads descriptor 0 and hands each batch of keys (possibly none, but
    // never for a read inside an unfinished paste) to `handler` on that thread, until end of input, a read
    // error, or the handler returns false. At end of input or a read error `onEnd`, when given, runs on that
    // thread.
    static void startKeyReader(std::function<bool(std::vector<Key>)> handler,
                               std::function<void()> onEnd = {});

    bool active() const { return active_; }
    bool isRaw() const { return isRaw_; }
    bool ownsMode() const { return ownsMode_; }
    const std::optional<std::string>& rawModeError() const { return rawModeError_; }

private:
    termios original_{};
    bool active_ = false;
    std::optional<std::string> rawModeError_;
    bool isRaw_ = false;
    bool ownsMode_ = false;
    // What the screen shows: the frame presented last and its cursor.
    std::optional<Canvas> shown_;
    std::optional<std::pair<int, int>> shownCursor_;
};

} // namespace tolvex
