// Drafts written by agents: new messages and replies saved as local drafts, never sent.
#include "mail_tools_fixture.h"

#include "content/outgoing_message.h"

namespace tolvex::test {
namespace {

// Saves drafts through create_draft against a real store and checks the three things each call can
// touch: the stored drafts, the text returned to the agent and the action log. The constructor
// seeds a message with its raw source, one with no body, and one of another account. The tests
// then cover a reply, new messages, refused calls and an id that is no number. Refused calls must
// leave both the drafts and the log empty.
const std::string source = "From: Carol <carol@example.com>\r\n"
                           "To: Ann <ann@example.org>\r\n"
                           "Subject: Budget\r\n"
                           "Date: Fri, 14 Mar 2025 09:00:00 +0000\r\n"
                           "Message-ID: <budget@example.com>\r\n"
                           "\r\n"
                           "Can you check the numbers?\r\n";

class MailToolsDraft : public MailToolsFixture {
protected:
    MailToolsDraft() {
        // Stray spaces and line ends are deliberate: the drafts below must end in "Ann\nACME", so
        // the signature is trimmed at both ends. Bob gets none, so his draft holds the body alone.
        store_->saveSignature(ann, "  Ann\nACME \n");
        answered = save(message(ann, "INBOX", 1, "Budget"));
        store_->saveBody(StoredBody(answered, Bytes(source.begin(), source.end()),
                                    "Can you check the numbers?", std::nullopt, 0, 0, {}, currentTimestamp(),
                                    ""));
        // No body is saved for this one, which makes it the message whose reply is refused as not
        // downloaded.
        unfetched = save(message(ann, "INBOX", 2, "Later"));
        bobs = save(message(bob, "INBOX", 1, "For Bob"));
    }

    std::vector<OutgoingMessage> drafts(const std::string& account) {
        std::vector<OutgoingMessage> messages;
        // Decodes every stored payload back into a message, so the tests check what a later reader
        // of the draft would get and not only the tool's answer.
        for (const DraftRecord& record : store_->fetchDrafts(account))
            messages.push_back(OutgoingMessage::fromJsonPayload(record.payload));
        return messages;
    }

    std::int64_t answered = 0, unfetched = 0, bobs = 0;
};

TEST_F(MailToolsDraft, AReplyIsFilledInFromTheAnsweredMessage) {
    // The body starts and ends with line breaks, and its first text line is indented. The blank
    // lines go, but the two spaces before "Looks" must survive.
    const MCPToolResult result =
        run("create_draft",
            "{\"body\":\"\\n  Looks good.\\n\\n\",\"reply_to_id\":" + std::to_string(answered) + "}");
    EXPECT_EQ(result,
              (MCPToolResult{"Draft saved in Tolvex Mail (ann@example.org) under Drafts on this computer: "
                             "\"Re: Budget\" to Carol <carol@example.com>. It has not been sent; the user "
                             "reviews and sends it.",
                             false}));
    const std::vector<OutgoingMessage> saved = drafts(ann);
    ASSERT_EQ(saved.size(), 1u);
    const OutgoingMessage& draft = saved[0];
    EXPECT_EQ(draft.inReplyTo, "<budget@example.com>");
    EXPECT_EQ(draft.subject, "Re: Budget");
    EXPECT_EQ(draft.from, (MailAddress{"Ann", ann}));
    EXPECT_EQ(draft.to, (std::vector<MailAddress>{{"Carol", "carol@example.com"}}));
    // Only the start and end are compared, because the middle of the attribution line holds a
    // formatted date. The order is body, signature, then the quoted original.
    EXPECT_EQ(draft.text.rfind("  Looks good.\n\n-- \nAnn\nACME\n\nOn ", 0), 0u) << draft.text;
    EXPECT_TRUE(draft.text.ends_with("Carol wrote:\n> Can you check the numbers?")) << draft.text;
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].summary, "Drafted \"Re: Budget\" to Carol <carol@example.com>");
    EXPECT_EQ(log()[0].accountID, ann);
    EXPECT_TRUE(log()[0].changed);
    // A draft stays local: it must leave no pending change for the account.
    EXPECT_TRUE(store_->fetchPendingChanges(ann).empty());
}

TEST_F(MailToolsDraft, NewMessagesTakeTheirRecipientsFromArrays) {
    // The account is matched without regard to case. A plain string in "to" is not an array and is
    // ignored, so the draft is saved with no recipients instead of being refused.
    EXPECT_FALSE(
        run("create_draft", R"({"body":"Hi","to":"dan@example.com","account":"BOB@example.NET"})").isError);
    const std::vector<OutgoingMessage> bobsDrafts = drafts(bob);
    ASSERT_EQ(bobsDrafts.size(), 1u);
    EXPECT_TRUE(bobsDrafts[0].to.empty());
    EXPECT_EQ(bobsDrafts[0].text, "Hi");
    EXPECT_EQ(bobsDrafts[0].from, (MailAddress{"Bob", bob}));

    // One array entry may hold several addresses: the first string gives two, the number 7 is
    // skipped and the last string gives one, three in all. "x" is no address, so cc stays empty.
    const MCPToolResult result = run(
        "create_draft",
        R"({"body":"Agenda","subject":"Plan","to":["Dan <dan@example.com>, eve@example.com", 7, "fay@example.com"],"cc":["x"]})");
    EXPECT_EQ(result.text,
              "Draft saved in Tolvex Mail (ann@example.org) under Drafts on this computer: \"Plan\" to "
              "Dan <dan@example.com>, eve@example.com, fay@example.com. It has not been sent; the "
              "user reviews and sends it.");
    // No account was named, so the draft lands with Ann, and it is the only one there because the
    // first went to Bob.
    const OutgoingMessage draft = drafts(ann).at(0);
    EXPECT_EQ(draft.to.size(), 3u);
    EXPECT_TRUE(draft.cc.empty());
    EXPECT_EQ(draft.text, "Agenda\n\n-- \nAnn\nACME");
}

TEST_F(MailToolsDraft, RefusalsSaveNothing) {
    // With Bob's account taken away, his message must be refused in the same words as an id that
    // does not exist.
    accounts_ = {{ann, ann, "Ann"}};
    const std::string bobsID = std::to_string(bobs);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"body":" \n\t "})", "body is required."},
        {R"({"body":5})", "body is required."},
        {R"({"body":"Hi","account":"eve@example.org"})", "No account eve@example.org in Tolvex Mail."},
        {R"({"body":"Hi","reply_to_id":)" + bobsID + "}", "No message with id " + bobsID + "."},
        {R"({"body":"Hi","reply_to_id":424242})", "No message with id 424242."},
        {R"({"body":"Hi","reply_to_id":)" + std::to_string(unfetched) + "}",
         "The message to reply to is not downloaded to this computer yet. Open it in Tolvex Mail first, or "
         "try "
         "again."},
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(arguments);
        // Comparing the whole result also checks the error flag, which a comparison of the text
        // alone would miss.
        EXPECT_EQ(run("create_draft", arguments), (MCPToolResult{expected, true}));
    }
    // The tool set reads the accounts through a callback, so emptying the list is enough to reach
    // the case of no accounts.
    accounts_.clear();
    EXPECT_EQ(run("create_draft", R"({"body":"Hi"})"), (MCPToolResult{"Tolvex Mail has no accounts.", true}));
    EXPECT_TRUE(drafts(ann).empty());
    EXPECT_TRUE(drafts(bob).empty());
    EXPECT_TRUE(store_->fetchBodyRequests(120).empty()) << "nothing syncs, so nothing is requested";
    EXPECT_TRUE(log().empty());
}

TEST_F(MailToolsDraft, AReplyIdThatIsNoWholeNumberWritesANewMessage) {
    // "1" is a string, so it counts as no reply id at all and the call goes on as a new message.
    // With an empty subject and no recipients, the answer reads "\"\" to ." and the draft is still
    // saved.
    EXPECT_EQ(
        run("create_draft", R"({"body":"Hi","reply_to_id":"1","subject":""})").text,
        "Draft saved in Tolvex Mail (ann@example.org) under Drafts on this computer: \"\" to . It has not "
        "been sent; the user reviews and sends it.");
    EXPECT_EQ(drafts(ann).at(0).inReplyTo, std::nullopt);
}

} // namespace
} // namespace tolvex::test
