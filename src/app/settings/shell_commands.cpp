/*
 * Assembles command lines as text without running them; both command builders pass their path
 * through quoted() first.
 */
#include "app/settings/shell_commands.h"

#include <filesystem>
#include <system_error>

namespace tolvex {

std::string ShellCommands::quoted(const std::string& path) {
    // These four keep a meaning inside double quotes; a space does not, so /opt/my app only gets
    // double quotes.
    if (path.find_first_of("\"$`\\") == std::string::npos) {
        return "\"" + path + "\"";
    }
    std::string result = "'";
    for (const char character : path) {
        if (character == '\'') {
            // Single quotes allow no escape inside, so the quoting is closed and reopened around
            // an escaped quote: a$b'c becomes 'a$b'\''c'.
            result += "'\\''";
        } else {
            result += character;
        }
    }
    return result + "'";
}

std::string ShellCommands::connectCommand(const std::string& executable) {
    return "claude mcp add tolvex-mail -- " + quoted(executable) + " --mcp";
}

std::string ShellCommands::installCommand(const std::string& executable) {
    const std::string launcher = executable.empty()
                                     ? std::string()
                                     : (std::filesystem::path(executable).parent_path() / "tolvex").string();
    // The link's own path stays unquoted because a shell does not expand ~ within quotes.
    return "mkdir -p ~/.local/bin && ln -sf " + quoted(launcher) + " ~/.local/bin/tolvex";
}

std::string ShellCommands::runningExecutable() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : executable.string();
}

} // namespace tolvex
