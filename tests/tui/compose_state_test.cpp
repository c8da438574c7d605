// The message being written: Tab order and the message it turns into.
#include "tui/compose_state.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

using Field = ComposeState::Field;

// Checks the compose state alone, without a screen or a model. The first test follows the Tab
// order through the five fields and back; the second turns a state into the message to send. There
// the header editors and the body replace what was prefilled, while the parts the user cannot type
// are carried over from the stored message.
TEST(ComposeState, TabOrderWrapsBothWays) {
    const std::vector<Field> order = {Field::to, Field::cc, Field::bcc, Field::subject, Field::body};
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Field field = order[i];
        EXPECT_EQ(ComposeState::next(field), order[(i + 1) % order.size()]);
        EXPECT_EQ(ComposeState::previous(ComposeState::next(field)), field);
    }
    EXPECT_EQ(ComposeState::next(Field::body), Field::to);
    EXPECT_EQ(ComposeState::previous(Field::to), Field::body);
}

TEST(ComposeState, TheSentMessageTakesTheTypedFieldsAndKeepsThePrefilledOnes) {
    ComposeState state;
    // Each prefilled field differs from what is typed below, so a value taken from the wrong side
    // shows up in the checks.
    state.message = OutgoingMessage::make(
        MailAddress::make("Me", "me@example.com"), {MailAddress::make(std::nullopt, "old@example.org")},
        {MailAddress::make(std::nullopt, "cc@example.org")}, {}, "Old subject", "old text",
        {OutgoingAttachment{"menu.pdf", "application/pdf", {1, 2, 3}}}, "<parent@example.org>",
        {"<root@example.org>", "<parent@example.org>"}, "<kept@example.com>");
    // Formatted text would no longer match a body that was typed over, so it must not go out with
    // the message.
    state.message.rich = RichText{};
    state.accountID = "me@example.com";
    state.headers[Field::to] = TextEditorState("Ann <ann@example.org>, nobody");
    state.headers[Field::subject] = TextEditorState("Re: Lunch");
    state.body = TextEditorState("Line one\nLine two");

    const OutgoingMessage sent = state.outgoingMessage();
    EXPECT_EQ(sent.to, std::vector<MailAddress>{MailAddress::make("Ann", "ann@example.org")});
    // No Cc editor: no Cc recipients, whatever was prefilled.
    EXPECT_TRUE(sent.cc.empty());
    EXPECT_TRUE(sent.bcc.empty());
    EXPECT_EQ(sent.subject, "Re: Lunch");
    EXPECT_EQ(sent.text, "Line one\nLine two");
    EXPECT_FALSE(sent.rich.has_value());
    EXPECT_EQ(sent.from, state.message.from);
    EXPECT_EQ(sent.attachments, state.message.attachments);
    // The reply headers have to survive editing, because mail programs use them to place the
    // answer in its thread.
    EXPECT_EQ(sent.inReplyTo, std::optional<std::string>("<parent@example.org>"));
    EXPECT_EQ(sent.references, state.message.references);
    EXPECT_EQ(sent.messageID, "<kept@example.com>");
}

} // namespace
} // namespace tolvex
