/*
 * Checks how a chat request becomes a ChatPlan: first the parser alone on many answers, then the
 * whole route call with its prompt and purpose, then malformed answers. ChatPlan::parse doesn't
 * fail on bad input but falls back to a search for the request itself, so each answer leads to a
 * plan. Failures of the provider do reach the caller. The last test feeds the same malformed
 * answers to the reply and citation readers as well.
 */
#include "ai/ai_error.h"
#include "ai/chat_plan.h"
#include "ai/mail_ai.h"
#include "ai/mail_ai_fixtures.h"
#include "ai/recording_provider.h"
#include "net/task_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex {

// Plans in failure messages.
void PrintTo(const ChatPlan& plan, std::ostream* out) {
    *out << "{sources:";
    // GoogleTest finds PrintTo through the namespace of its argument, so this function has to
    // stand beside ChatPlan and not in the unnamed namespace below.
    for (const ChatPlan::Source source : plan.sources) {
        *out << " " << toRaw(source);
    }
    *out << ", search: \"" << plan.search << "\", days: " << plan.days
         << ", action: " << (plan.action ? toRaw(*plan.action) : "none") << ", targets:";
    for (const int target : plan.targets) {
        *out << " " << target;
    }
    *out << "}";
}

namespace {

using Source = ChatPlan::Source;
using Action = ChatPlan::Action;

// Known sources are kept once each, in the order given; unknown names and non-text entries are
// dropped. The search text is trimmed and survives only when "search" is among the sources. A
// blank text removes that source instead, and if no source is left, the fallback is used.
TEST(MailAIRoute, ParsesAnyAnswerIntoAUsablePlan) {
    // The outer spaces show that the fallback takes the request over untrimmed.
    const std::string request = "  anything from Acme?  ";
    const ChatPlan fallback = ChatPlan::searchOnly(request);
    EXPECT_EQ(fallback, (ChatPlan{{Source::search}, request, 0, std::nullopt, {}}));
    // Days lose their fraction (7.9 gives 7), negative ones become 0, and 10000 is lowered to
    // 3650, but 100000 and the text "7" give 0. An action needs listed mails and then clears
    // sources, search and days. Its targets go from counting by 1 to counting by 0: with three
    // listed, [2, 2, 5, 0, 1.7] gives {1, 0}, as the second 2 is a repeat, 5 and 0 are out of
    // range, and 1.7 is read as 1. An action without targets is still kept.
    const struct {
        std::string answer;
        int listed;
        ChatPlan plan;
    } cases[] = {
        {"I think you want your unread mail.", 0, fallback},
        {R"(["unread"])", 0, fallback},
        {R"({"sources": ["unread", "to_reply", "unread", "starred", 3], "search": "acme", "days": 7})",
         0,
         {{Source::unread, Source::toReply}, "", 7, std::nullopt, {}}},
        {R"({"sources": ["search"], "search": "   "})", 0, fallback},
        {R"({"sources": ["unread", "search"], "search": ""})",
         0,
         {{Source::unread}, "", 0, std::nullopt, {}}},
        {R"({"sources": ["recent"], "search": "acme invoice"})",
         0,
         {{Source::recent}, "", 0, std::nullopt, {}}},
        {R"({"sources": ["search", "flagged"], "search": " Acme\n"})",
         0,
         {{Source::search, Source::flagged}, "Acme", 0, std::nullopt, {}}},
        {R"({"sources": "unread"})", 0, fallback},
        {R"({"sources": [], "action": "none"})", 2, fallback},
        {R"(Sure: {"sources": ["waiting"], "days": 7.9} done)",
         0,
         {{Source::waiting}, "", 7, std::nullopt, {}}},
        {R"({"sources": ["waiting"], "days": -3})", 0, {{Source::waiting}, "", 0, std::nullopt, {}}},
        {R"({"sources": ["waiting"], "days": 10000})", 0, {{Source::waiting}, "", 3650, std::nullopt, {}}},
        {R"({"sources": ["waiting"], "days": 100000})", 0, {{Source::waiting}, "", 0, std::nullopt, {}}},
        {R"({"sources": ["waiting"], "days": -99999.9})", 0, {{Source::waiting}, "", 0, std::nullopt, {}}},
        {R"({"sources": ["waiting"], "days": "7"})", 0, {{Source::waiting}, "", 0, std::nullopt, {}}},
        {R"({"sources": ["unread"], "search": "x", "days": 3, "action": "archive", "targets": [2, 2, 5, 0, 1.7]})",
         3,
         {{}, "", 0, Action::archive, {1, 0}}},
        {R"({"action": "mark_read", "targets": [true, "1", 3, 100000, -1]})",
         3,
         {{}, "", 0, Action::markRead, {2}}},
        {R"({"action": "flag"})", 1, {{}, "", 0, Action::flag, {}}},
        {R"({"sources": ["flagged"], "action": "archive", "targets": [1]})",
         0,
         {{Source::flagged}, "", 0, std::nullopt, {}}},
        {R"({"sources": ["flagged"], "action": "none", "targets": [1]})",
         2,
         {{Source::flagged}, "", 0, std::nullopt, {}}},
        {R"({"sources": ["flagged"], "action": "Archive", "targets": [1]})",
         2,
         {{Source::flagged}, "", 0, std::nullopt, {}}},
        {"", 0, fallback},
    };
    for (const auto& item : cases) {
        // item.listed is the number of lines the user was shown; it is the upper bound for
        // targets, and 0 rules out an action.
        EXPECT_EQ(ChatPlan::parse(item.answer, request, item.listed), item.plan) << item.answer;
    }
    // Each value must survive the way to its raw text and back, since the model's answer uses the
    // raw text.
    for (const Source source : ChatPlan::allSources) {
        EXPECT_EQ(fromRaw<Source>(toRaw(source)), source);
    }
    for (const Action action : ChatPlan::allActions) {
        EXPECT_EQ(fromRaw<Action>(toRaw(action)), action);
    }
    // "none" is a word the answer may use but not an action, and the raw form of toReply is
    // "to_reply", not the name in the code.
    EXPECT_EQ(fromRaw<Action>("none"), std::nullopt);
    EXPECT_EQ(fromRaw<Source>("toReply"), std::nullopt);
}

TEST(MailAIRoute, SendsTheRequestWithTheListedLines) {
    auto provider = std::make_shared<test::RecordingProvider>();
    const MailAI ai(provider, test::fixedNow);
    provider->queue(
        {std::string(R"({"sources": [], "search": "", "days": 0, "action": "archive", "targets": [1]})")});
    const ChatPlan plan = test::runTask(ai.route(
        "archive the first", "what's new?", {"Ana Lima: Venue for the offsite", "bo@example.net: Lunch"}));
    // Target 1 in the answer is the first listed line, index 0 in the plan.
    EXPECT_EQ(plan, (ChatPlan{{}, "", 0, Action::archive, {0}}));
    test::expectGolden("route", provider->requests().back());

    // An earlier request that is present but empty still writes its line, while an absent one
    // writes nothing. The purpose depends on the listed lines alone, so it doesn't mention the
    // earlier request.
    const struct {
        std::optional<std::string> earlier;
        std::vector<std::string> listed;
        std::string prompt;
        std::string purpose;
    } cases[] = {
        {std::nullopt,
         {"Ana Lima: Venue"},
         "<listed>\n[1] Ana Lima: Venue\n</listed>\n\nRequest: r",
         "Chat: your question and 1 subject line"},
        {"", {}, "Earlier request: \nRequest: r", "Chat: your question only, no mail"},
        {std::nullopt, {}, "Request: r", "Chat: your question only, no mail"},
    };
    for (const auto& item : cases) {
        // Nothing is queued for these calls, and the answer they get holds no plan, so the result
        // is the search for "r".
        const ChatPlan fallback = test::runTask(ai.route("r", item.earlier, item.listed));
        EXPECT_EQ(fallback, ChatPlan::searchOnly("r"));
        const AIRequest sent = provider->requests().back();
        EXPECT_EQ(sent.prompt, item.prompt);
        EXPECT_EQ(sent.purpose, item.purpose);
        EXPECT_EQ(sent.schema, MailAI::planSchema());
        EXPECT_EQ(sent.maxTokens, 400);
        EXPECT_EQ(sent.system, MailAI::routingText);
    }

    // Only an unusable answer leads to the fallback; an error from the provider is passed on.
    provider->queue({std::make_exception_ptr(AIError::rejectedKey())});
    EXPECT_THROW(test::runTask(ai.route("r", std::nullopt, {})), AIError);
}

TEST(MailAIRoute, OddAnswersGiveAPlanRepliesOrTheirError) {
    // Deep nesting, a zero byte, invalid UTF-8, a lone surrogate, numbers beyond the range of a
    // double and Unicode line separators. The string with the zero byte is given a length, because
    // construction from a bare pointer would stop at that byte.
    const std::vector<std::string> answers = {
        std::string(100000, '[') + std::string(100000, ']'),
        "{" + std::string(50000, '{') + "}",
        std::string("{\"sources\": [\"unread\"]\0, \"x\": 1}", 30),
        "{\"sources\": [\"\xff\xfe\"], \"search\": \"\xc3\"}",
        R"({"sources": ["search"], "search": "\ud800"})",
        R"({"replies": ["\u0000", "ok"], "days": 1e308, "targets": [1e400]})",
        "\xe2\x80\xa8\n[1]\xe2\x80\xa8[2",
    };
    auto provider = std::make_shared<test::RecordingProvider>();
    const MailAI ai(provider, test::fixedNow);
    for (const std::string& answer : answers) {
        const ChatPlan plan = ChatPlan::parse(answer, "r", 2);
        // A plan always has something to do: an action or at least one source.
        EXPECT_TRUE(plan.action || !plan.sources.empty());
        EXPECT_LE(plan.days, 3650);
        // parse above got the text directly; this queues it again for suggestReplies, which takes
        // one answer per round.
        provider->queue({answer});
        try {
            // Either at least one reply comes back or this one error is thrown; another exception
            // type would fail the test.
            const MailAI::Suggestions suggestions = test::runTask(ai.suggestReplies({}, ""));
            EXPECT_FALSE(suggestions.replies.empty());
        } catch (const AIError& error) {
            EXPECT_EQ(error, AIError::badResponse("no replies in the answer"));
        }
        // Removing citations may only shorten the text, and a cited index must lie within the two
        // mails assumed here.
        EXPECT_LE(MailAI::stripCitations(answer).size(), answer.size());
        for (const int cited : MailAI::citedMails(answer, 2)) {
            EXPECT_TRUE(cited == 0 || cited == 1);
        }
    }
}

} // namespace
} // namespace tolvex
