// One program run in a pane of a private tmux server (its own socket name, no configuration file), for
// tests that drive the terminal client as a user would: keys in, screen text out. The server is killed by
// the destructor. tmux may clear a pane whose program has ended, so programs that must leave text on
// screen keep the pane alive after they end.
#pragma once

#include <chrono>
#include <string>

namespace tolvex::test {

class TmuxSession {
public:
    static bool available();

    // Starts `command` (a shell command line of the test's own, run with exec, so that it is the pane's
    // process) in a pane of `columns` × `rows`.
    TmuxSession(const std::string& command, int columns, int rows);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // tmux's send-keys with its key names ("j", "Escape", "C-s") or, with `literal`, the text as typed.
    void sendKeys(const std::string& keys, bool literal = false) const;
    void resize(int columns, int rows) const;
    std::string screen() const;
    // Polls the screen every 100 ms until it holds `text`.
    bool waitForText(const std::string& text, std::chrono::milliseconds timeout) const;
    bool waitWhileText(const std::string& text, std::chrono::milliseconds timeout) const;
    // A format of the pane, such as "#{alternate_on}".
    std::string format(const std::string& name) const;
    // The program's process id while it runs.
    int panePID() const;
    // Pastes `text` into the pane as a terminal does: in bracketed-paste marks when the program has
    // turned bracketed paste on, with each line feed sent as a carriage return.
    void paste(const std::string& text) const;
    // From now on appends everything the program writes to the pane to `file`.
    void recordOutput(const std::string& file) const;

private:
    std::string tmux(const std::string& arguments) const;

    std::string socket_;
};

} // namespace tolvex::test
