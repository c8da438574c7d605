#include "tui/terminal_app.h"

#include "app/app_model.h"
#include "platform/async/poll_run_loop.h"
#include "platform/async/spawn.h"
#include "platform/data_folder.h"
#include "platform/engine_lock.h"
#include "platform/observation_registrar.h"
#include "tui/terminal.h"
#include "tui/terminal_ui.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace tolvex {
namespace {

// Held for the life of the process, set during start-up on the main thread and never cleared.
std::optional<EngineLock>& engineLock() {
    static std::optional<EngineLock> lock;
    return lock;
}
std::unique_ptr<Terminal>& terminal() {
    static std::unique_ptr<Terminal> current;
    return current;
}
std::shared_ptr<TerminalUI>& interface() {
    static std::shared_ptr<TerminalUI> current;
    return current;
}
PollRunLoop*& mainLoop() {
    static PollRunLoop* loop = nullptr;
    return loop;
}

// Twice a second; "TOLVEX_TUI_TICK_MS" sets another interval (tests make it long, to tell a frame drawn
// for a change from one drawn by the timer).
std::chrono::milliseconds tickInterval() {
    static const std::chrono::milliseconds interval = [] {
        const char* const given = std::getenv("TOLVEX_TUI_TICK_MS");
        if (given != nullptr) {
            char* end = nullptr;
            const long milliseconds = std::strtol(given, &end, 10);
            if (end != given && *end == '\0' && milliseconds > 0) {
                return std::chrono::milliseconds(milliseconds);
            }
        }
        return std::chrono::milliseconds(500);
    }();
    return interval;
}

// The model state the last frame read: its first change draws a new frame at once, so that an action's
// local change, a list that grew or a body that arrived shows without waiting for the timer.
ObservationRegistrar::Subscription& frameWatch() {
    static ObservationRegistrar::Subscription watch;
    return watch;
}
bool& changeRedrawPosted() {
    static bool posted = false;
    return posted;
}

void redrawForChange() {
    if (changeRedrawPosted() || !mainLoop()) {
        return;
    }
    changeRedrawPosted() = true;
    mainLoop()->post([] {
        changeRedrawPosted() = false;
        TerminalApp::redraw();
    });
}

// Leaves at once: the reader thread may sit in a read, and nothing else needs to be torn down.
[[noreturn]] void leave(int status) {
    if (terminal()) {
        terminal()->restore();
    }
    std::fflush(stderr);
    ::_exit(status);
}

// Standard error from here on goes to "terminal.log", truncated, private to the user. A link in its place
// is refused rather than followed; any failure leaves standard error as it is.
void redirectStandardError() {
    std::filesystem::path folder;
    try {
        folder = DataFolder::create();
    } catch (const std::exception&) {
        return;
    }
    const std::string path = (folder / "terminal.log").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    ::fchmod(fd, 0600);
    std::fflush(stderr);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
}

// Where the launcher of the terminal client lies: beside this program.
std::string launcherPath() {
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return "tolvex";
    }
    const std::string path(self, std::size_t(length));
    return path.substr(0, path.rfind('/') + 1) + "tolvex";
}

void scheduleTick(PollRunLoop& loop) {
    loop.addTimerAfter(tickInterval(), [&loop] {
        TerminalApp::redraw();
        scheduleTick(loop);
    });
}

} // namespace

void TerminalApp::redraw() {
    if (!terminal() || !interface()) {
        return;
    }
    interface()->withdrawExpiredUndoOffer();
    const Terminal::Size size = Terminal::size();
    std::optional<Canvas> frame;
    frameWatch() = ObservationRegistrar::track([&] { frame = interface()->render(size.columns, size.rows); },
                                               [] { redrawForChange(); });
    terminal()->present(*frame, interface()->cursor);
}

void TerminalApp::handleKeyBatch(const std::vector<Key>& keys) {
    if (!interface()) {
        return;
    }
    // A key a moment after the undo window must not still find its offer.
    interface()->withdrawExpiredUndoOffer();
    for (const Key& key : keys) {
        if (!interface()->handleKey(key)) {
            leave(0);
        }
    }
    redraw();
}

void TerminalApp::runTerminalClient() {
    // 1. A terminal on both ends.
    if (!Terminal::isInteractive()) {
        std::fputs("tolvex: run this in a terminal.\n", stderr);
        std::fflush(stderr);
        ::_exit(2);
    }
    // 2. Nobody else syncs.
    std::optional<EngineLock> lock = EngineLock::acquireAtStart();
    if (!lock) {
        std::fputs(
            "tolvex: Tolvex Mail is open in its window. Quit it first: the app and the terminal client "
            "cannot both sync at once.\n",
            stderr);
        std::fflush(stderr);
        ::_exit(1);
    }
    // 3. Diagnostics to the log file, never to the screen.
    redirectStandardError();

    // 5 and 6. The headless model and the interface over it.
    static PollRunLoop loop;
    mainLoop() = &loop;
    AppModel::Environment environment;
    environment.loop = &loop;
    try {
        environment.dataFolder = DataFolder::location();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tolvex: %s\n", failure.what());
    }
    const std::shared_ptr<AppModel> model = AppModel::make(std::move(environment));
    model->headless = true;
    const std::shared_ptr<TerminalUI> ui = TerminalUI::make(model);
    ui->redraw = [] { TerminalApp::redraw(); };

    // 7. The model starts in the background; the screen fills in as it opens and connects.
    spawn(loop, AppModel::startModel(model));

    // 8 and 9. The references, then the terminal.
    engineLock() = std::move(lock);
    terminal() = std::make_unique<Terminal>();
    interface() = ui;
    terminal()->enter();

    // 10. Without raw mode the client cannot read keys one by one.
    if (!terminal()->isRaw()) {
        terminal()->restore();
        std::fprintf(
            stderr,
            "tolvex: start the terminal client with the tolvex launcher, which prepares the terminal:\n"
            "  \"%s\"\n(Tolvex Mail could not change the terminal settings itself.)\n",
            launcherPath().c_str());
        std::fflush(stderr);
        ::_exit(2);
    }

    // 11 to 14. Window changes, keys, the timer, and the first frame.
    terminal()->onResize(loop, [&] { loop.post([] { TerminalApp::redraw(); }); });
    Terminal::startKeyReader(
        [&](std::vector<Key> keys) {
            loop.post([keys = std::move(keys)] { TerminalApp::handleKeyBatch(keys); });
            return true;
        },
        // The terminal is gone (end of input, or EIO without a hang-up): nobody can see the client, so it
        // must not keep holding the engine lock.
        [&] { loop.post([] { leave(0); }); });
    scheduleTick(loop);
    redraw();

    // 15.
    loop.run();
    leave(0);
}

} // namespace tolvex
