/*
 * Runs a program inside its own tmux server by building shell command lines. The constructor picks
 * a socket name and starts a session called "main"; the later calls reach the same pane through
 * that socket, and the destructor stops the server. Waiting means capturing the screen repeatedly
 * until the text appears or goes.
 */
#include "tmux_session.h"

#include "support/peer_process.h"

#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace tolvex::test {
namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace

bool TmuxSession::available() {
    return runCommand("command -v tmux >/dev/null").exitCode == 0;
}

TmuxSession::TmuxSession(const std::string& command, int columns, int rows) {
    static std::atomic<int> sessions{0};
    // The process id separates test programs running at once, the counter the sessions within one
    // program.
    socket_ = "tolvex-test-" + std::to_string(::getpid()) + "-" + std::to_string(sessions++);
    // The options are set in the same command as the session, before the program can end. tmux may drop
    // what a new pane writes in its first moments, so the program starts a little later.
    const std::string program = "sleep 0.5; exec " + command;
    // The program is quoted as one argument, so that its semicolon is left to the pane's shell.
    // The escaped semicolons reach tmux and separate its own commands.
    const CommandResult started = runCommand(
        "LC_ALL=C.UTF-8 tmux -L " + shellQuote(socket_) + " -f /dev/null new-session -d -s main -x " +
        std::to_string(columns) + " -y " + std::to_string(rows) + " " + shellQuote(program) +
        " \\; set-option -g remain-on-exit on \\; set-option -g status off 2>&1");
    if (started.exitCode != 0) {
        throw std::runtime_error("tmux did not start: " + started.output);
    }
    resize(columns, rows);
}

TmuxSession::~TmuxSession() {
    tmux("kill-server");
}

// The exit code is dropped and errors are merged into the output, so a failed call returns tmux's
// message as text. Arguments go in as they are; callers quote their own values.
std::string TmuxSession::tmux(const std::string& arguments) const {
    return runCommand("LC_ALL=C.UTF-8 tmux -L " + shellQuote(socket_) + " " + arguments + " 2>&1").output;
}

void TmuxSession::sendKeys(const std::string& keys, bool literal) const {
    tmux("send-keys -t main " + std::string(literal ? "-l " : "") + shellQuote(keys));
}

void TmuxSession::resize(int columns, int rows) const {
    tmux("resize-window -t main -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::string TmuxSession::screen() const {
    return tmux("capture-pane -p -t main");
}

bool TmuxSession::waitForText(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The screen is read before the clock, so even a zero timeout gets one look.
    do {
        if (screen().find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool TmuxSession::waitWhileText(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (screen().find(text) == std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::string TmuxSession::format(const std::string& name) const {
    return trimmed(tmux("display-message -p -t main " + shellQuote(name)));
}

int TmuxSession::panePID() const {
    try {
        // stoi throws when the reply does not start with a number, such as an error message; that
        // becomes -1.
        return std::stoi(format("#{pane_pid}"));
    } catch (const std::exception&) {
        return -1;
    }
}

void TmuxSession::paste(const std::string& text) const {
    // The "--" keeps text that begins with a dash from being read as an option. -p allows the
    // paste marks and -d drops the buffer afterwards.
    tmux("set-buffer -b pasted -- " + shellQuote(text) + " \\; paste-buffer -p -d -b pasted -t main");
}

void TmuxSession::recordOutput(const std::string& file) const {
    // Quoted twice: the file name for the shell tmux starts, then the whole command for this one.
    tmux("pipe-pane -O -t main " + shellQuote("cat >>" + shellQuote(file)));
}

} // namespace tolvex::test
