// The mail features of the AI assistant over one provider: summaries, reply suggestions, rewriting,
// translation, questions with citations, and the two calls of the chat (routing, grounded answer).
// Each operation builds one request, calls the provider's complete() once and reads the answer; a
// failure of complete() is passed on unchanged. A value: copies share the provider; the tasks hold
// their own copy, so a MailAI need not outlive them. Dates and counts in the requests follow the
// environment's locale.
#pragma once

#include "ai/ai_mail.h"
#include "ai/ai_provider.h"
#include "ai/chat_mail.h"
#include "ai/chat_plan.h"
#include "platform/any_json.h"
#include "platform/async/task.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvex {

class MailAI {
public:
    struct Result {
        // The answer, trimmed.
        std::string text;
        // Mail text was shortened or older mails were left out to fit the limits.
        bool truncated = false;
        // Where the text went.
        std::string destination;
        bool operator==(const Result&) const = default;
    };

    struct Answer {
        // Trimmed; the citation marks stay in it.
        std::string text;
        // Zero-based positions of the cited mails among those sent, in order of first citation, each once.
        std::vector<int> cited;
        bool truncated = false;
        std::string destination;
        bool operator==(const Answer&) const = default;
    };

    struct Suggestions {
        // One to three, in the model's order.
        std::vector<std::string> replies;
        bool truncated = false;
        bool operator==(const Suggestions&) const = default;
    };

    struct RenderedMails {
        std::string block;
        bool truncated = false;
        // Characters of the entries alone (no separators, no wrapper).
        std::int64_t characters = 0;
        bool operator==(const RenderedMails&) const = default;
    };

    enum class Style { shorter, friendlier, moreFormal, fixSpelling };
    static constexpr std::array<Style, 4> allStyles = {Style::shorter, Style::friendlier, Style::moreFormal,
                                                       Style::fixSpelling};
    static std::string_view title(Style style);

    // Earlier turns of a chat: (request or question, answer), oldest first.
    using Exchange = std::pair<std::string, std::string>;
    // (most mails, most characters of one mail's text).
    using Limits = std::pair<int, int>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::int64_t perMailLimit = 8000;
    static constexpr std::int64_t totalLimit = 30000;
    static constexpr std::int64_t onDevicePerMailLimit = 2500;
    static constexpr std::int64_t onDeviceTotalLimit = 6000;
    static const std::string untrustedNotice;
    static const std::string routingText;
    // Built once, on first use.
    static const AnyJSON::Object& replySchema();
    static const AnyJSON::Object& planSchema();

    // `clock` gives today's date for the questions and the chat (empty: the system clock).
    explicit MailAI(std::shared_ptr<const AIProvider> provider, Clock clock = {});

    const std::shared_ptr<const AIProvider>& provider() const { return provider_; }
    std::chrono::system_clock::time_point now() const;

    // `mails` oldest first.
    Task<Result> summarize(std::vector<AIMail> mails) const;
    // `mails` oldest first, the one to answer last; `userName` may be empty. Throws
    // AIError::badResponse when the answer holds no usable reply.
    Task<Suggestions> suggestReplies(std::vector<AIMail> mails, std::string userName) const;
    // The draft rewritten, trimmed.
    Task<std::string> rewrite(std::string text, Style style) const;
    // `language`: the target language's name.
    Task<Result> translate(AIMail mail, std::string language) const;
    // One question over the caller's mails, numbered in the given order.
    Task<Answer> ask(std::string question, std::vector<AIMail> mails, std::optional<Exchange> earlier) const;
    // Which mail the chat should gather for `request`, or which action it asks for on the `listed`
    // messages (one "sender: subject" line each).
    Task<ChatPlan> route(std::string request, std::optional<std::string> earlierRequest,
                         std::vector<std::string> listed) const;
    // The chat's answer from the gathered mails, numbered in the given order.
    Task<Answer> answerChat(std::string request, std::vector<ChatMail> mails,
                            std::vector<Exchange> history) const;

    Limits questionLimits() const;
    Limits chatLimits() const;

    // The mails as one block, newest kept first within `totalCharacters`.
    static RenderedMails renderMails(const std::vector<AIMail>& mails, std::int64_t perMailCharacters,
                                     std::int64_t totalCharacters);
    // The zero-based positions that the marks [1], [2] ... of `text` cite among `count` mails.
    static std::vector<int> citedMails(std::string_view text, int count);
    // The entry of the mail at `position` (from 0); updates `truncated` and `characters`.
    static std::string chatEntry(int position, const ChatMail& mail, std::int64_t mostCharacters,
                                 bool& truncated, std::int64_t& characters);
    // `text` without its citation marks and the white space before them.
    static std::string stripCitations(std::string_view text);

private:
    std::shared_ptr<const AIProvider> provider_;
    Clock clock_;
};

std::string_view toRaw(MailAI::Style style);
template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);
// Exactly one of the four raw values, or none.
template <> std::optional<MailAI::Style> fromRaw<MailAI::Style>(std::string_view raw);

} // namespace tolvex
