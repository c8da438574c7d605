// Entry point: the first argument chooses one of the four modes.
#include <cstdio>
#include <cstring>

namespace {

int runUnavailableMode(const char* mode) {
    std::fprintf(stderr, "tolvex-mail: the %s mode is not part of this build yet\n", mode);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const char* first = argc > 1 ? argv[1] : "";
    if (std::strcmp(first, "--tui") == 0) {
        return runUnavailableMode("terminal client");
    }
    if (std::strcmp(first, "--mcp") == 0) {
        return runUnavailableMode("agent server");
    }
    if (std::strcmp(first, "--cli") == 0) {
        return runUnavailableMode("command line");
    }
    return runUnavailableMode("window");
}
