// The shell lines the settings offer for copying: the one that connects Claude Code to this program's
// agent server, and the one that puts the `tolvex` launcher on the user's PATH. Paths are quoted so that
// a shell hands them over as one argument, whatever they hold. Plain functions, any thread.
#pragma once

#include <string>

namespace tolvex {

struct ShellCommands {
    // Between double quotes while the path holds none of `"`, `$`, a backtick and `\`; else between
    // single quotes, each single quote written as '\''.
    static std::string quoted(const std::string& path);

    // "claude mcp add tolvex-mail -- <executable> --mcp".
    static std::string connectCommand(const std::string& executable);
    // Links the `tolvex` launcher beside the executable into ~/.local/bin.
    static std::string installCommand(const std::string& executable);

    // The running program's file (/proc/self/exe); empty when the system cannot tell.
    static std::string runningExecutable();
};

} // namespace tolvex
