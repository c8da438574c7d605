// The Google data notice's privacy link.
#include "app/setup/google_data_notice.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvex {
namespace {

// Spaces and tabs around the host are trimmed before the address is built, while a space inside it
// rules it out. A missing, empty or blank host gives no address.
TEST(GoogleNotice, ThePrivacyLinkNeedsAHostThatMakesAWebAddress) {
    struct Case {
        std::optional<std::string> host;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"tolvex.example", "https://tolvex.example/privacy"},
        {"  tolvex.example\t", "https://tolvex.example/privacy"},
        {"tol vex.example", std::nullopt},
        {"bad host<>", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.value_or("(none)"));
        EXPECT_EQ(GoogleDataNotice::privacyAddress(c.host), c.address);
    }
}

TEST(GoogleNotice, TheTextSpeaksOfThisComputer) {
    // Start, end and one sentence in between are pinned; the wording elsewhere may change without
    // failing this test.
    const std::string text = GoogleDataNotice::text;
    EXPECT_TRUE(text.starts_with("Tolvex Mail's use of information received from Google APIs"));
    EXPECT_NE(text.find("It is stored on this computer, encrypted,"), std::string::npos);
    EXPECT_TRUE(text.ends_with("not used to train AI models."));
}

} // namespace
} // namespace tolvex
