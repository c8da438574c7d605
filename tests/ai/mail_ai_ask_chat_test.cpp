/*
 * Checks how MailAI turns mails, questions and earlier exchanges into a prompt, and how it reads
 * the model's answer. A RecordingProvider stands in for the model: tests queue its results, run
 * ask() or answerChat(), then inspect the request it kept. Limits are checked for a remote and an
 * on-device provider, which differ in the number of mails and the text length per mail. The static
 * helpers that find and strip citation marks are also tested on their own.
 */
#include "ai/ai_error.h"
#include "ai/mail_ai.h"
#include "ai/mail_ai_fixtures.h"
#include "ai/recording_provider.h"
#include "net/task_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex {
namespace {

using test::RecordingProvider;

// The provider is shared with the MailAI under test, so a test can queue results and read requests
// after ai has been built. It is declared first because ai is constructed from it. The fixed time
// keeps prompts the same from day to day.
struct Fixture {
    explicit Fixture(bool onDevice = false)
        : provider(std::make_shared<RecordingProvider>(onDevice)), ai(provider, test::fixedNow) {}
    std::shared_ptr<RecordingProvider> provider;
    MailAI ai;

    // Needs at least one request to have been made, since back() on an empty list is undefined.
    AIRequest last() const { return provider->requests().back(); }
};

// Mails "m1", "m2" and so on, without a date and with a body of exactly the given length, so that
// tests can sit just above or below a limit.
std::vector<AIMail> numbered(int count, std::size_t length = 10) {
    std::vector<AIMail> mails;
    for (int index = 1; index <= count; ++index) {
        mails.push_back({"m" + std::to_string(index), std::nullopt, "s", std::string(length, 'x')});
    }
    return mails;
}

bool sends(const AIRequest& request, const std::string& text) {
    return request.prompt.find(text) != std::string::npos;
}

TEST(MailAIAskChat, AsksAboutTheGivenMails) {
    Fixture f;
    f.provider->queue({std::string(" It is on March 3 [1], confirmed by Bo [2].\n")});
    const MailAI::Answer answer = test::runTask(f.ai.ask(
        "When is the offsite?", test::conversation(), MailAI::Exchange{"Where is it?", "At the hotel [1]."}));
    // Citations are numbered from 1 in the text and from 0 in the result, so [1] and [2] become 0
    // and 1. The blanks around the queued text are trimmed.
    EXPECT_EQ(answer,
              (MailAI::Answer{"It is on March 3 [1], confirmed by Bo [2].", {0, 1}, false, "model.example"}));
    test::expectGolden("ask", f.last());

    test::runTask(f.ai.ask("When?", test::conversation(), std::nullopt));
    EXPECT_TRUE(f.last().prompt.ends_with("yes\".\n</emails>\n\nQuestion: When?")) << f.last().prompt;

    // Twelve mails: the first ten are sent.
    f.provider->queue({std::string("See [2], [1], [2], [11], [0] and [123].")});
    const MailAI::Answer ten = test::runTask(f.ai.ask("Q", numbered(12), std::nullopt));
    EXPECT_TRUE(ten.truncated);
    // [2] and [1] are kept in order of mention, and the repeated [2] is dropped. [11] lies beyond
    // the ten mails sent, and [0] and [123] match none.
    EXPECT_EQ(ten.cited, (std::vector<int>{1, 0}));
    EXPECT_TRUE(sends(f.last(), "[10] From: m10\n"));
    EXPECT_FALSE(sends(f.last(), "From: m11\n"));
    // Each of the first nine entries has 54 characters and the tenth has 56, because its number is
    // two digits long in two places: 9 * 54 + 56 = 542. The blank lines between entries are not
    // counted.
    EXPECT_EQ(f.last().purpose, "Ask: 10 messages, 542 characters");
    EXPECT_EQ(f.last().maxTokens, 1200);

    // On the device: six mails, each text cut at 700 characters.
    Fixture device(true);
    // All six mails are sent, but each body is one character over 700, and a cut text is enough to
    // set truncated.
    const MailAI::Answer six = test::runTask(device.ai.ask("Q", numbered(6, 701), std::nullopt));
    EXPECT_TRUE(six.truncated);
    EXPECT_TRUE(sends(device.last(), "[6] From: m6\nDate: unknown date\nSubject: s\n\n" +
                                         std::string(700, 'x') + "\n[...]\n</emails>"));
    EXPECT_EQ(device.ai.questionLimits(), (MailAI::Limits{6, 700}));
    EXPECT_EQ(f.ai.questionLimits(), (MailAI::Limits{10, 2500}));

    // No mails: the wrapper alone, every citation ignored.
    f.provider->queue({std::string("Nothing [1].")});
    const MailAI::Answer none = test::runTask(f.ai.ask("Q", {}, std::nullopt));
    EXPECT_EQ(none.cited, std::vector<int>{});
    EXPECT_FALSE(none.truncated);
    EXPECT_EQ(f.last().prompt, "<emails>\n\n</emails>\n\nQuestion: Q");
    EXPECT_EQ(f.last().purpose, "Ask: 0 messages, 0 characters");
}

TEST(MailAIAskChat, ReadsCitationsInOrderOfFirstMention) {
    // A leading zero is accepted, so [01] and [1] are the same mail. Blanks, letters, a sign or a
    // digit outside ASCII inside the brackets make it no citation, and numbers beyond count are
    // ignored.
    const struct {
        std::string text;
        int count;
        std::vector<int> cited;
    } cases[] = {
        {"[2] [1] [2] [11] [0] [123]", 10, {1, 0}},
        {"[01] and [1]", 3, {0}},
        {"[3][3] [09]", 9, {2, 8}},
        {"[ 1] [1 ] [a] [-1] [١]", 5, {}},
        {"[99]", 99, {98}},
        {"", 5, {}},
        {"[1]", 0, {}},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(MailAI::citedMails(item.text, item.count), item.cited) << item.text;
    }
}

TEST(MailAIAskChat, AnswersTheChatFromTheGatheredMails) {
    Fixture f;
    f.provider->queue({std::string("Ana needs an answer by Friday [1], [2].")});
    // Five earlier exchanges, of which the last three are sent, oldest first.
    const std::vector<MailAI::Exchange> history = {
        {"first?", "one"}, {"second?", "two"}, {"third?", "three"}, {"fourth?", "four"}, {"fifth?", "five"}};
    const MailAI::Answer answer = test::runTask(f.ai.answerChat("What do I owe?", test::gathered(), history));
    EXPECT_EQ(answer,
              (MailAI::Answer{"Ana needs an answer by Friday [1], [2].", {0, 1}, false, "model.example"}));
    test::expectGolden("answer_chat", f.last());
    EXPECT_FALSE(sends(f.last(), "second?"));
    EXPECT_TRUE(sends(f.last(),
                      "</emails>\n\nEarlier request: third?\nEarlier answer: three\n\nEarlier request: "
                      "fourth?\nEarlier answer: four\n\nEarlier request: fifth?\nEarlier answer: five\n\n"
                      "Request: What do I owe?"));
    EXPECT_EQ(MailAI::stripCitations(answer.text), "Ana needs an answer by Friday.");

    // 701 characters per mail is below the remote limit of 1800 and just above the on-device limit
    // of 700, so the same list goes out whole in one case and cut in the other.
    std::vector<ChatMail> twenty;
    for (AIMail& mail : numbered(20, 701)) {
        twenty.push_back({std::move(mail), {}});
    }
    const MailAI::Answer sixteen = test::runTask(f.ai.answerChat("Q", twenty, {}));
    // Set because four of the twenty mails were left out; none of the texts was cut.
    EXPECT_TRUE(sixteen.truncated);
    EXPECT_TRUE(sends(f.last(), "\n\n---\n\n[16] From: m16\nDate: unknown date\nSubject: s\n\n" +
                                    std::string(701, 'x') + "\n</emails>\n\nRequest: Q"));
    EXPECT_TRUE(f.last().purpose.starts_with("Chat: 16 messages, "));

    Fixture device(true);
    test::runTask(device.ai.answerChat("Q", twenty, {}));
    EXPECT_TRUE(sends(device.last(), "[6] From: m6\nDate: unknown date\nSubject: s\n\n" +
                                         std::string(700, 'x') + "\n[...]\n</emails>"));
    EXPECT_TRUE(device.last().purpose.starts_with("Chat: 6 messages, "));
    EXPECT_EQ(device.ai.chatLimits(), (MailAI::Limits{6, 700}));
    EXPECT_EQ(f.ai.chatLimits(), (MailAI::Limits{16, 1800}));

    bool truncated = false;
    // Starts at 5 to show that chatEntry adds to the running count and does not overwrite it.
    std::int64_t characters = 5;
    const std::string entry = MailAI::chatEntry(0, test::gathered()[0], 1800, truncated, characters);
    EXPECT_TRUE(entry.starts_with("[1] (unread, needs your reply) From: Ana Lima <ana@example.org>\nDate: "));
    EXPECT_FALSE(truncated);
    // U+202F takes three bytes in UTF-8, so the entry has two bytes more than it has characters.
    EXPECT_EQ(characters, 5 + static_cast<std::int64_t>(entry.size()) - 2); // U+202F is one character
    // A mail without notes has no parentheses between its number and the sender.
    EXPECT_TRUE(
        MailAI::chatEntry(1, test::gathered()[1], 1800, truncated, characters).starts_with("[2] From: "));
}

TEST(MailAIAskChat, StripsCitationMarksForShowing) {
    // A mark takes the blank before it along, as well as the comma between neighbouring marks, and
    // a line that holds nothing else disappears. Three digits are not a mark, so [123] stays. A
    // mark at the very start leaves the blank after it.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"The offsite is on Friday [1], [2].", "The offsite is on Friday."},
        {"Yes [1][2], and no [3] , [4].", "Yes, and no."},
        {"Line one\n[1]\nLine two", "Line one\nLine two"},
        {"Code [123] stays.", "Code [123] stays."},
        {"Stripped [9] but not cited.", "Stripped but not cited."},
        {"[1] leads.", " leads."},
        {"", ""},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(MailAI::stripCitations(item.text), item.shown) << item.text;
    }
    // Stripping does not know how many mails there were, so [9] is removed from the text even
    // though it cites none of the 5.
    EXPECT_EQ(MailAI::citedMails("Stripped [9] but not cited.", 5), std::vector<int>{});
}

TEST(MailAIAskChat, PassesOnTheProvidersFailureUnchanged) {
    Fixture f;
    // The queued failures are used up in order: ask() gets the 503 and answerChat() the truncated
    // error.
    f.provider->queue({std::make_exception_ptr(AIError::http(503, "overloaded")),
                       std::make_exception_ptr(AIError::truncated())});
    EXPECT_THROW(test::runTask(f.ai.ask("Q", test::conversation(), std::nullopt)), AIError);
    // Caught by hand because the error's value is compared, where EXPECT_THROW checks the type
    // alone.
    try {
        test::runTask(f.ai.answerChat("Q", test::gathered(), {}));
        ADD_FAILURE();
    } catch (const AIError& error) {
        EXPECT_EQ(error, AIError::truncated());
    }
}

} // namespace
} // namespace tolvex
