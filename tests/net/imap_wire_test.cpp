// Wire details of the IMAP session: mailbox name coding, response caps and push events.
#include "net/imap/imap_header_decoder.h"
#include "net/imap/imap_push_watch.h"
#include "net/imap/imap_response_guard.h"
#include "net/imap/modified_utf7.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// Other characters become UTF-16 in base64 without padding, between "&" and "-". In the third case
// 00E4 and 0165 are four bytes and give AOQBZQ. A comma stands in for the slash of ordinary
// base64, and the emoji takes two UTF-16 units.
TEST(ModifiedUTF7, EncodesAndDecodesMailboxNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"INBOX", "INBOX"},
        {"Tom & Jerry", "Tom &- Jerry"},
        {"Späť", "Sp&AOQBZQ-"},
        {"日本語", "&ZeVnLIqe-"},
        {"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        {"😀", "&2D3eAA-"},
    };
    for (const auto& [utf8, wire] : cases) {
        EXPECT_EQ(ModifiedUTF7::encode(utf8), wire) << utf8;
        EXPECT_EQ(ModifiedUTF7::decode(wire), utf8) << wire;
    }
    // What is not valid modified UTF-7 stays as the server sent it.
    for (const char* odd : {"a&b", "&Jjo!-", "Sp&AOQ"})
        EXPECT_EQ(ModifiedUTF7::decode(odd), odd);
}

TEST(IMAPResponseGuard, CapsLiteralsOfOneResponseOnlyWhenLimited) {
    // Without a literal limit, 100,000 literal bytes pass even though the text cap is 64.
    IMAPResponseGuard unlimited(64);
    EXPECT_TRUE(unlimited.consume("* 1 FETCH (BODY[] {100000}\r\n"));
    EXPECT_TRUE(unlimited.consume(std::string(100000, 'x')));
    EXPECT_TRUE(unlimited.consume(")\r\n"));

    IMAPResponseGuard limited(64);
    limited.setLiteralLimit(1000);
    EXPECT_TRUE(limited.consume("* 1 FETCH (BODY[] {600}\r\n"));
    EXPECT_TRUE(limited.consume(std::string(600, 'x') + ")\r\n"));
    // The next response starts from zero, but two literals of one response add up.
    EXPECT_TRUE(limited.consume("* 2 FETCH (BODY[] {600}\r\n"));
    // 600 + 600 = 1200 is over 1000, and the refusal comes on the announced size, before any byte
    // of the second literal.
    EXPECT_FALSE(limited.consume(std::string(600, 'x') + " BODY[HEADER] {600}\r\n"));
    // The limit that was broken is reported, not the 1200 bytes or the text cap of 64.
    EXPECT_EQ(limited.passedLimit(), 1000u);

    IMAPResponseGuard huge(64);
    huge.setLiteralLimit(1 << 20);
    // This size does not fit in 32 bits, so it must not wrap round to something small.
    EXPECT_FALSE(huge.consume("* 3 FETCH (BODY[] {99999999999}\r\n"));
}

TEST(IMAPPushWatch, SignalsOnlyFolderChanges) {
    const std::pair<const char*, bool> cases[] = {
        {"* 12 EXISTS", true},
        {"* 3 EXPUNGE", true},
        {"* VANISHED 4:7", true},
        {"* 5 FETCH (FLAGS (\\Seen))", true},
        {"* 5 FETCH (UID 9 FLAGS ())", true},
        {"* 2 RECENT", false},
        {"* FLAGS (\\Seen \\Deleted)", false},
        {"* OK [ALERT] maintenance", false},
        {"* CAPABILITY IMAP4rev1 IDLE", false},
        {"* BYE shutting down", false},
        {"+ idling", false},
        {"A1 OK done", false},
    };
    // Only untagged message changes count; RECENT has the same shape as EXISTS but must stay
    // silent.
    for (const auto& [line, signals] : cases)
        EXPECT_EQ(IMAPPushWatch::signalsChange(line), signals) << line;
}

TEST(IMAPHeaderDecoder, ReadsTheFirstFieldOfANameInAnyCase) {
    // The list-id value is folded: the line break and the space after it become one space.
    // Precedence appears twice, and the first wins.
    const std::string block = "list-id: News\r\n <news.example.org>\r\nPrecedence: bulk\r\n"
                              "Precedence: list\r\nAuto-Submitted:\r\n\r\n";
    EXPECT_EQ(IMAPHeaderDecoder::headerValue(block, "List-Id"), "News <news.example.org>");
    EXPECT_EQ(IMAPHeaderDecoder::headerValue(block, "precedence"), "bulk");
    // A field that is present but empty gives an empty text, while a missing one gives nullopt.
    EXPECT_EQ(IMAPHeaderDecoder::headerValue(block, "Auto-Submitted"), "");
    EXPECT_EQ(IMAPHeaderDecoder::headerValue(block, "References"), std::nullopt);
}

} // namespace
} // namespace tolvex
