// The `tolvex` launcher: no argument starts the terminal client, anything else is one command.
#include <string>
#include <unistd.h>
#include <vector>

#include <climits>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    char self[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string program = "tolvex-mail";
    if (length > 0) {
        std::string path(self, static_cast<size_t>(length));
        // The client is looked for in the launcher's own folder: "/opt/bin/tolvex" gives
        // "/opt/bin/tolvex-mail".
        program = path.substr(0, path.rfind('/') + 1) + "tolvex-mail";
    }
    std::vector<std::string> arguments{program, argc > 1 ? "--cli" : "--tui"};
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    std::vector<char*> pointers;
    // The pointers lead into the strings held by `arguments`, so nothing may be added to it from
    // here on.
    for (auto& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    // Returns only on failure, so what follows is the failure path.
    execv(program.c_str(), pointers.data());
    std::perror(program.c_str());
    return 1;
}
