#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tolvex::test {

// The requests a web stub wrote to its log, one non-empty line each, oldest first.
inline std::vector<std::string> loggedRequests(const std::filesystem::path& log) {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

} // namespace tolvex::test
