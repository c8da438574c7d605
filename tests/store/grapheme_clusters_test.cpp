// User-perceived characters held to the Unicode conformance test of Debian's unicode-data.
#include "store/text/grapheme_clusters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tolvex {
namespace {

// The lead byte gives the sequence length and each later byte carries six bits: U+00F7 falls below
// 0x800 and becomes 0xC3 0xB7. Surrogates get a three-byte form like their neighbours, so the
// caller has to drop them.
void appendUTF8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

TEST(GraphemeClusters, FollowsTheUnicodeBreakTest) {
    const std::filesystem::path file = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";
    ASSERT_TRUE(std::filesystem::exists(file)) << "install unicode-data (scripts/install-deps.sh)";
    std::ifstream in(file);
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        // Without a '#', find returns npos and substr keeps the whole line. A line that is all
        // comment becomes empty and is skipped further down because it yields no text.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string field;
        std::vector<std::string> expected;
        std::string text;
        std::string cluster;
        bool surrogate = false;
        while (fields >> field) {
            if (field == "\xc3\xb7") { // ÷: a break
                // The mark that opens a line comes before any code point, so without this check
                // every expected list would start with an empty string. The mark that closes the
                // line stores the last cluster, hence no flush after the loop.
                if (!cluster.empty())
                    expected.push_back(cluster);
                cluster.clear();
            } else if (field != "\xc3\x97") { // ×: no break
                const auto c = static_cast<std::uint32_t>(std::stoul(field, nullptr, 16));
                // The flag stays set for the rest of the line: one surrogate discards the whole
                // line.
                surrogate = surrogate || (c >= 0xD800 && c <= 0xDFFF);
                appendUTF8(cluster, c);
                appendUTF8(text, c);
            }
        }
        if (text.empty() || surrogate)
            continue; // surrogates have no UTF-8 form
        EXPECT_EQ(GraphemeClusters::split(text), expected) << line;
        ++checked;
    }
    // Without a lower bound, an empty or reformatted file would pass with nothing compared.
    EXPECT_GT(checked, 500);
}

} // namespace
} // namespace tolvex
