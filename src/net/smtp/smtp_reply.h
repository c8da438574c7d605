// One reply of an SMTP server: the three-digit code and the text of each of its lines.
#pragma once

#include <string>
#include <vector>

namespace tolvex {

struct SMTPReply {
    int code = 0;
    // The text after the code of each line, in order; a single empty text for a bare code.
    std::vector<std::string> lines;

    bool operator==(const SMTPReply&) const = default;

    bool isPositive() const { return code >= 200 && code < 300; }
    bool isTransient() const { return code >= 400 && code < 500; }
    bool isPermanent() const { return code >= 500 && code < 600; }
    // The lines joined with one blank.
    std::string text() const {
        std::string joined;
        for (const std::string& line : lines) {
            if (line.empty())
                continue;
            joined += (joined.empty() ? "" : " ") + line;
        }
        return joined;
    }
};

} // namespace tolvex
