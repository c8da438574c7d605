// A small program that the terminal tests run on a pseudo-terminal: it enters the terminal and ends the
// way its first argument says.
#include "platform/async/poll_run_loop.h"
#include "tui/terminal.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <map>
#include <stdexcept>
#include <string>

using namespace tolvex;

namespace {

// Asks for the size on each call, so after a resize it gives the new one.
std::string sizeText() {
    const auto size = Terminal::size();
    return std::to_string(size.columns) + "x" + std::to_string(size.rows);
}

// Turns a key into a short word the test can match in the output. Kinds that carry text are
// handled before the table lookup and add that text after a colon.
std::string describe(const Key& key) {
    static const std::map<Key::Kind, std::string> names{
        {Key::Kind::up, "up"},
        {Key::Kind::down, "down"},
        {Key::Kind::left, "left"},
        {Key::Kind::right, "right"},
        {Key::Kind::home, "home"},
        {Key::Kind::end, "end"},
        {Key::Kind::pageUp, "pageUp"},
        {Key::Kind::pageDown, "pageDown"},
        {Key::Kind::enter, "enter"},
        {Key::Kind::tab, "tab"},
        {Key::Kind::backTab, "backTab"},
        {Key::Kind::backspace, "backspace"},
        {Key::Kind::deleteForward, "delete"},
        {Key::Kind::escape, "escape"},
    };
    if (key.kind == Key::Kind::character)
        return "char:" + key.text;
    if (key.kind == Key::Kind::ctrl)
        return "ctrl:" + key.text;
    if (key.kind == Key::Kind::paste)
        return "paste:" + key.text;
    // A kind absent from the table throws here, so a new kind needs an entry.
    return names.at(key.kind);
}

// Ends the process by a real fault, an abort, an uncaught exception or a signal sent to itself. An
// unknown name makes the lookup throw, which also ends the program.
void die(const std::string& how) {
    static const std::map<std::string, int> signals{{"INT", SIGINT},   {"TERM", SIGTERM}, {"HUP", SIGHUP},
                                                    {"QUIT", SIGQUIT}, {"BUS", SIGBUS},   {"FPE", SIGFPE},
                                                    {"ILL", SIGILL}};
    if (how == "SEGV") {
        // A page that may not be touched: a real fault, not one the compiler could see coming.
        auto* const page =
            static_cast<volatile int*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        *page = 1;
    } else if (how == "ABRT")
        std::abort();
    else if (how == "throw")
        throw std::runtime_error("escaped from main");
    else
        kill(getpid(), signals.at(how));
    // Waits for the signal to take effect, so that control does not return to main and reach its
    // ordinary restore.
    pause();
}

} // namespace

int main(int argc, char** argv) {
    // The crashes are deliberate and should leave no core files behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const std::string mode = argc > 1 ? argv[1] : "";

    // Answered before a Terminal object exists, so this output comes without entering the
    // terminal.
    if (mode == "size") {
        Terminal::write(sizeText() + (Terminal::isInteractive() ? " interactive" : " not interactive"));
        return 0;
    }
    Terminal terminal;
    // Calls restore without a preceding enter, so the test can see what it writes in that case.
    if (mode == "restore-only") {
        terminal.restore();
        Terminal::write("done");
        return 0;
    }
    terminal.enter();
    if (mode == "die") {
        die(argc > 2 ? argv[2] : "");
    } else if (mode == "status") {
        Terminal::write(std::string("raw=") + (terminal.isRaw() ? "1" : "0") +
                        " owns=" + (terminal.ownsMode() ? "1" : "0") +
                        " error=" + terminal.rawModeError().value_or("none"));
    } else if (mode == "restore-twice") {
        // The bars divide the output, showing what the first restore wrote and what the second one
        // did.
        terminal.restore();
        Terminal::write("|");
        terminal.restore();
        Terminal::write("|");
        return 0;
    } else if (mode == "present") {
        // Four frames in a row: one with a cursor position, two the same without one, and one with
        // a single changed cell, so the test can compare what each adds to the output.
        Canvas canvas(2, 1);
        terminal.present(canvas, std::pair(0, 0));
        terminal.present(canvas);
        terminal.present(canvas);
        canvas.write("x", 1, 0);
        terminal.present(canvas);
    } else if (mode == "keys") {
        std::promise<void> done;
        // The handler holds a reference to the promise, which lives in this block. It returns at
        // once after "q", as setting the promise twice would throw.
        Terminal::startKeyReader([&done](std::vector<Key> keys) {
            for (const Key& key : keys) {
                Terminal::write(describe(key) + ";");
                if (key == Key::character("q")) {
                    done.set_value();
                    return false;
                }
            }
            return true;
        });
        // Written once the reader has been started, to tell the test that it may send keys.
        Terminal::write("ready");
        // The limit keeps the probe from hanging when no "q" arrives.
        done.get_future().wait_for(std::chrono::seconds(60));
    } else if (mode == "resize") {
        PollRunLoop loop;
        // The first resize is reported and ends the loop; the timer below ends it after a minute
        // if none comes.
        terminal.onResize(loop, [&loop] {
            Terminal::write("resized:" + sizeText() + ";");
            loop.quit();
        });
        loop.addTimerAfter(std::chrono::seconds(60), [&loop] { loop.quit(); });
        Terminal::write("ready");
        loop.run();
    }
    terminal.restore();
    return 0;
}
