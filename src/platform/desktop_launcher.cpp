/*
 * Starts programs detached from this process's input and output. openURL() and openFile() check
 * their argument and pass it to xdg-open, while start() takes any program; all three go through
 * launch(), which spawns the child and leaves a background thread to wait for it.
 */
#include "platform/desktop_launcher.h"

#include "platform/url.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tolvex {

namespace {

// Takes its strings by value because posix_spawnp wants mutable char pointers; these copies own
// the text the argument array points to until the spawn returns.
bool launch(std::string program, std::vector<std::string> argumentList) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> arguments = {program.data()};
    for (std::string& argument : argumentList) {
        arguments.push_back(argument.data());
    }
    // The array must end with a null pointer, which marks where the arguments stop.
    arguments.push_back(nullptr);
    pid_t child = -1;
    const int result = posix_spawnp(&child, program.c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        return false;
    }
    // Without a wait the ended child would stay a zombie. The thread captures only the process id,
    // by value, so it can outlive this call.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace

bool DesktopLauncher::openURL(const std::string& url) {
    const std::optional<Url> parsed = Url::parse(url);
    const std::optional<std::string> scheme = parsed ? parsed->scheme() : std::nullopt;
    if (!scheme || (*scheme != "http" && *scheme != "https" && *scheme != "mailto")) {
        return false;
    }
    // Passes on the parsed form, so xdg-open gets the address whose scheme was checked, not the
    // raw input.
    return launch("xdg-open", {parsed->toString()});
}

bool DesktopLauncher::openFile(const std::filesystem::path& file) {
    // An absolute path starts with a slash, so xdg-open cannot take it for an option.
    if (!file.is_absolute()) {
        return false;
    }
    return launch("xdg-open", {file.lexically_normal().string()});
}

bool DesktopLauncher::start(const std::string& program, const std::vector<std::string>& arguments) {
    return launch(program, arguments);
}

} // namespace tolvex
