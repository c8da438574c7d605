/*
 * Checks the requests MailAI builds and how it reads the answers, without a network. A
 * RecordingProvider hands out queued answers or exceptions and keeps each request, and Fixture
 * ties it to a MailAI with a fixed clock. Most tests queue an outcome, run one operation to its
 * end and then look at the latest request. The limits on mails and drafts are checked with texts
 * whose bytes, code points and visible characters differ in number.
 */
#include "ai/ai_error.h"
#include "ai/mail_ai.h"
#include "ai/mail_ai_fixtures.h"
#include "ai/recording_provider.h"
#include "net/task_runner.h"
#include "platform/cancellation_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex {
namespace {

using test::RecordingProvider;

// `count` characters of two code points each ("e" and a combining acute accent).
std::string accented(std::size_t count) {
    // Each round adds three bytes, so 9000 characters are 27,000 bytes and 18,000 code points. A
    // limit counted in either of those would cut at another place and fail the tests.
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        text += "e\xCC\x81";
    }
    return text;
}

// The rendered header of this mail, with its blank line, is 62 characters long; the expected
// counts below are 62 plus the body.
AIMail mailWith(const std::string& text) {
    return {"Ana <ana@example.org>", std::nullopt, "Plan", text};
}

struct Fixture {
    explicit Fixture(bool onDevice = false)
        : provider(std::make_shared<RecordingProvider>(onDevice)), ai(provider, test::fixedNow) {}
    // Declared before ai because members are initialized in this order and ai is built from
    // provider.
    std::shared_ptr<RecordingProvider> provider;
    MailAI ai;

    // Needs at least one recorded request, since back() on an empty list is undefined. It returns
    // a copy, which later requests don't change.
    AIRequest last() const { return provider->requests().back(); }
};

TEST(MailAIPrompts, EachOperationSendsItsTexts) {
    const std::vector<AIMail> mails = test::conversation();
    // Both settings are held to the same golden files: these mails are too short for the smaller
    // limits of the device to show.
    for (const bool onDevice : {false, true}) {
        Fixture f(onDevice);
        // Three of the answers have whitespace around them or their content, and the expected
        // results have none.
        f.provider->queue({std::string("  The offsite is on March 3.\n"),
                           std::string(R"({"replies": ["Yes."]})"), std::string("\nDear Ana, ...\n"),
                           std::string("Hallo zusammen")});
        EXPECT_EQ(test::runTask(f.ai.summarize(mails)),
                  (MailAI::Result{"The offsite is on March 3.", false, "model.example"}));
        // Must come before the next operation, because last() only shows the latest request.
        test::expectGolden("summarize", f.last());
        EXPECT_EQ(test::runTask(f.ai.suggestReplies(mails, "Chris Doe")),
                  (MailAI::Suggestions{{"Yes."}, false}));
        test::expectGolden("suggest_replies", f.last());
        EXPECT_EQ(test::runTask(f.ai.rewrite("hi ana,\n\nok for march 3\n\n> Can you confirm by Friday?\n",
                                             MailAI::Style::moreFormal)),
                  "Dear Ana, ...");
        test::expectGolden("rewrite", f.last());
        EXPECT_EQ(test::runTask(f.ai.translate(mails[0], "German")).text, "Hallo zusammen");
        test::expectGolden("translate", f.last());
    }

    // With an empty name the system text says just "the user", with no name after it.
    Fixture f;
    f.provider->queue({std::string(R"({"replies": ["Yes."]})")});
    test::runTask(f.ai.suggestReplies(mails, ""));
    EXPECT_TRUE(f.last().system.starts_with(
        "You draft short email replies for the user, who received the last message below. "));
}

TEST(MailAIPrompts, RendersMailsWithinTheLimits) {
    // A long mail: its first characters and a mark; fewer on the device.
    for (const auto& [onDevice, kept] : {std::pair{false, 8000}, std::pair{true, 2500}}) {
        Fixture f(onDevice);
        // The outer newlines are trimmed before the cut; otherwise they would use up two of the
        // kept characters. No answer is queued, as only the request matters here.
        test::runTask(f.ai.summarize({mailWith("\n\n" + accented(9000) + "\n")}));
        const std::string header = "From: Ana <ana@example.org>\nDate: unknown date\nSubject: Plan\n\n";
        EXPECT_EQ(f.last().prompt, "<emails>\n" + header + accented(kept) + "\n[...]\n</emails>");
        // The count covers header, kept text and the mark "\n[...]", but not the emails tags: 8000
        // + 62 + 6 = 8,068, and 2500 + 62 + 6 = 2,568 on the device.
        EXPECT_EQ(f.last().purpose,
                  "Summarize: 1 message, " + std::string(kept == 8000 ? "8,068" : "2,568") + " characters");
        const MailAI::RenderedMails rendered = MailAI::renderMails({mailWith(accented(9000))}, kept, 30000);
        EXPECT_TRUE(rendered.truncated);
        EXPECT_EQ(rendered.characters, kept + 62 + 6);
    }

    // Ten mails of about 5000 characters: the newest five fit into 30000, oldest first.
    std::vector<AIMail> ten;
    // The names m0 to m9 run from oldest to newest, so the prompt shows which mails were kept.
    for (int index = 0; index < 10; ++index) {
        ten.push_back({"m" + std::to_string(index), std::nullopt, "s",
                       std::string(5000, static_cast<char>('a' + index))});
    }
    // The header takes 40 characters, which makes an entry 5040. Five entries are 25,200; a sixth
    // would give 30,240 and pass the limit of 30,000.
    const auto entry =
        static_cast<std::int64_t>(5000 + std::string("From: m0\nDate: unknown date\nSubject: s\n\n").size());
    Fixture f;
    test::runTask(f.ai.summarize(ten));
    // Binding to a member of the returned temporary keeps the whole request alive as long as
    // block.
    const std::string& block = f.last().prompt;
    EXPECT_TRUE(block.starts_with("<emails>\nFrom: m5\n")) << block.substr(0, 40);
    EXPECT_EQ(block.find("From: m4\n"), std::string::npos);
    EXPECT_LT(block.find("From: m8\n"), block.find("From: m9\n"));
    EXPECT_EQ(entry, 5040);
    // The message count covers all ten mails passed in, while the character count covers only the
    // five that were sent.
    EXPECT_EQ(f.last().purpose, "Summarize: 10 messages, 25,200 characters");
    // Leaving out whole mails also counts as truncated, even though no single body was cut.
    EXPECT_EQ(MailAI::renderMails(ten, 8000, 30000), (MailAI::RenderedMails{block, true, 5 * entry}));

    // Calls renderMails directly at its edges. The totals leave out the separator between mails:
    // two entries of 63 characters give 126. With no mails, the tags remain around an empty line
    // and the count is 0.
    const struct {
        std::vector<AIMail> mails;
        std::int64_t perMail;
        std::int64_t total;
        MailAI::RenderedMails rendered;
    } cases[] = {
        // One entry longer than the total is still sent.
        {{mailWith("abcdef")},
         8000,
         10,
         {"<emails>\nFrom: Ana <ana@example.org>\nDate: unknown date\nSubject: Plan\n\nabcdef\n</emails>",
          false, 68}},
        // Exactly the limit after trimming: not cut.
        {{mailWith(" \n\t" + std::string(8, 'x') + "\r\n\n")},
         8,
         30000,
         {"<emails>\nFrom: Ana <ana@example.org>\nDate: unknown date\nSubject: Plan\n\nxxxxxxxx\n</emails>",
          false, 70}},
        {{mailWith(std::string(9, 'x'))},
         8,
         30000,
         {"<emails>\nFrom: Ana <ana@example.org>\nDate: unknown date\nSubject: "
          "Plan\n\nxxxxxxxx\n[...]\n</emails>",
          true, 76}},
        {{}, 8000, 30000, {"<emails>\n\n</emails>", false, 0}},
        {{mailWith("a"), mailWith("b")},
         8000,
         30000,
         {"<emails>\nFrom: Ana <ana@example.org>\nDate: unknown date\nSubject: Plan\n\na\n\n---\n\nFrom: Ana "
          "<ana@example.org>\nDate: unknown date\nSubject: Plan\n\nb\n</emails>",
          false, 126}},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(MailAI::renderMails(item.mails, item.perMail, item.total), item.rendered);
    }

    // One mail gives the singular "message"; zero and two take the plural. Each entry is 62 + 1 =
    // 63 characters.
    for (const auto& [count, purpose] : {std::pair{0, "Summarize: 0 messages, 0 characters"},
                                         std::pair{1, "Summarize: 1 message, 63 characters"},
                                         std::pair{2, "Summarize: 2 messages, 126 characters"}}) {
        Fixture counting;
        test::runTask(
            counting.ai.summarize(std::vector<AIMail>(static_cast<std::size_t>(count), mailWith("a"))));
        EXPECT_EQ(counting.last().purpose, purpose);
    }
}

TEST(MailAIPrompts, ReadsRepliesFromAnyAnswer) {
    const std::vector<AIMail> mails = {mailWith("Lunch on Friday?")};
    Fixture f;
    // The object is found between other words. Its entries are trimmed, the empty one and the
    // number are dropped, and three replies are the most that are kept, so the fourth usable one
    // is left out.
    f.provider->queue(
        {std::string(R"(Here: {"replies": ["  Sounds good, see you then. ", "", 42, "No, sorry.",)"
                     R"( "Can we move it?", "One too many."]} Enjoy!)")});
    EXPECT_EQ(test::runTask(f.ai.suggestReplies(mails, "Chris")),
              (MailAI::Suggestions{{"Sounds good, see you then.", "No, sorry.", "Can we move it?"}, false}));
    EXPECT_EQ(f.last().schema, MailAI::replySchema());
    // 62 characters of header plus 16 of "Lunch on Friday?" make 78.
    EXPECT_EQ(f.last().purpose, "Reply suggestions: 1 message, 78 characters");

    // None of these yields a usable reply: plain prose, a wrong key, a string in place of the
    // list, blank or non-text entries, an empty answer, a bare array, and an unclosed object with
    // an invalid byte. All must end in the same error.
    for (const std::string answer :
         {"Sure, I would say yes.", R"({"answers": ["Yes"]})", R"({"replies": "Yes"})",
          R"({"replies": ["  ", "\n"]})", R"({"replies": [1, null, {"text": "Yes"}]})", "", "[\"Yes\"]",
          "{\"replies\": [\"\xff\"]"}) {
        f.provider->queue({answer});
        try {
            test::runTask(f.ai.suggestReplies(mails, "Chris"));
            // Reached only when no exception was thrown.
            ADD_FAILURE() << answer;
        } catch (const AIError& error) {
            EXPECT_EQ(error, AIError::badResponse("no replies in the answer")) << answer;
            EXPECT_STREQ(error.what(), "Unexpected answer from the model: no replies in the answer");
        }
    }
}

TEST(MailAIPrompts, RewritesAtMostTheLimitOfADraft) {
    for (const auto& [onDevice, kept, count] :
         {std::tuple{false, 30000, "30,000"}, std::tuple{true, 6000, "6,000"}}) {
        Fixture f(onDevice);
        // The draft has 40,000 characters, the two leading spaces included.
        const std::string draft = "  " + accented(39998);
        test::runTask(f.ai.rewrite(draft, MailAI::Style::moreFormal));
        // A draft isn't trimmed, unlike a mail: the two spaces count towards the limit, so 29,998
        // accented characters follow them, or 5,998 on the device. No mark is added at the cut.
        EXPECT_EQ(f.last().prompt, "  " + accented(static_cast<std::size_t>(kept) - 2));
        EXPECT_EQ(f.last().purpose, std::string("Rewrite (more formal): ") + count + " characters");
        EXPECT_EQ(f.last().maxTokens, 4000);
    }
    Fixture f;
    for (const MailAI::Style style : MailAI::allStyles) {
        test::runTask(f.ai.rewrite("Hi", style));
    }
    // The indices follow the order of allStyles. Index 2, the more formal style, is covered by the
    // loop above.
    const std::vector<AIRequest> requests = f.provider->requests();
    EXPECT_EQ(requests[0].purpose, "Rewrite (shorter): 2 characters");
    EXPECT_EQ(requests[1].purpose, "Rewrite (friendlier): 2 characters");
    EXPECT_EQ(requests[3].purpose, "Rewrite (fix spelling and grammar): 2 characters");
    EXPECT_TRUE(
        requests[0].system.starts_with("You edit the user's own email draft. Make it noticeably shorter"));
    // The draft is the user's own text, so the notice isn't part of this system text.
    EXPECT_EQ(requests[3].system.find(MailAI::untrustedNotice), std::string::npos);
}

// Raw values match exactly, with case and spacing; the titles shown to people are separate strings
// and aren't accepted as raw values.
TEST(MailAIPrompts, StylesComeFromTheirRawValuesOnly) {
    const struct {
        std::string raw;
        std::optional<MailAI::Style> style;
    } cases[] = {
        {"shorter", MailAI::Style::shorter},
        {"friendlier", MailAI::Style::friendlier},
        {"moreFormal", MailAI::Style::moreFormal},
        {"fixSpelling", MailAI::Style::fixSpelling},
        {"more formal", std::nullopt},
        {"Shorter", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(fromRaw<MailAI::Style>(item.raw), item.style) << item.raw;
    }
    EXPECT_EQ(MailAI::title(MailAI::Style::moreFormal), "More Formal");
    EXPECT_EQ(MailAI::title(MailAI::Style::fixSpelling), "Fix Spelling and Grammar");
}

TEST(MailAIPrompts, PassesOnTheProvidersFailureUnchanged) {
    Fixture f;
    // Each call below takes the next outcome, so their order matters.
    f.provider->queue({std::make_exception_ptr(AIError::rejectedKey()),
                       std::make_exception_ptr(CancellationError()), std::string("   \n")});
    // The inner catch checks which AIError it is, then rethrows it so that EXPECT_THROW still sees
    // it.
    EXPECT_THROW(
        {
            try {
                test::runTask(f.ai.translate(mailWith("Hola"), "English"));
            } catch (const AIError& error) {
                EXPECT_EQ(error, AIError::rejectedKey());
                throw;
            }
        },
        AIError);
    // A cancellation keeps its own type and isn't turned into an AIError.
    EXPECT_THROW(test::runTask(f.ai.summarize({mailWith("Hola")})), CancellationError);
    // An answer of whitespace alone is an empty result for a rewrite, not an error.
    EXPECT_EQ(test::runTask(f.ai.rewrite("Hola", MailAI::Style::shorter)), "");
}

} // namespace
} // namespace tolvex
