// Helpers for tests that compare our date texts with another formatter's (a script run by the test).
#pragma once

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace tolvex::test {

// What the command line, built by the test itself, prints on standard output; empty when it cannot run.
inline std::string referenceOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) {
        return out;
    }
    std::array<char, 4096> buffer{};
    while (const std::size_t read = fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        out.append(buffer.data(), read);
    }
    return out;
}

// The text with plain spaces where ICU may put a (narrow) no-break space, as other formatters print.
inline std::string plainSpaces(std::string text) {
    for (const char* wide : {"\u202f", "\u00a0"}) {
        for (std::size_t at = text.find(wide); at != std::string::npos; at = text.find(wide, at)) {
            text.replace(at, std::strlen(wide), " ");
        }
    }
    return text;
}

} // namespace tolvex::test
