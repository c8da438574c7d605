/*
 * Answers one question from a numbered list of mails and works out which of them the answer cites.
 * askWith cuts the list to the provider's limits, numbers the entries from 1, awaits the answer
 * and hands its text to citedMails, which turns the marks back into positions from 0. The
 * numbering and the count passed to citedMails must describe the same cut list, or citations would
 * point at the wrong mails.
 */
#include "ai/mail_ai.h"

#include "ai/mail_ai_text.h"
#include "privacy/pcre_pattern.h"

#include <algorithm>
#include <charconv>

namespace tolvex {

namespace {

Task<MailAI::Answer> askWith(MailAI ai, std::string question, std::vector<AIMail> mails,
                             std::optional<MailAI::Exchange> earlier) {
    // 1-2.
    const auto [mostMails, mostCharacters] = ai.questionLimits();
    // Must be read before the resize, which destroys the evidence. The mails at the front survive,
    // so the caller's order decides what is kept: of 12 mails with a limit of 10, the last two go.
    bool truncated = mails.size() > static_cast<std::size_t>(mostMails);
    // Without the minimum, resize would fill a short list with empty mails.
    mails.resize(std::min(mails.size(), static_cast<std::size_t>(mostMails)));
    // 3.
    std::string entries;
    std::int64_t characters = 0;
    for (std::size_t index = 0; index < mails.size(); ++index) {
        const AIMail& mail = mails[index];
        const std::string text = MailAIText::limitedText(mail.text, mostCharacters, truncated);
        const std::string entry = "[" + std::to_string(index + 1) + "] From: " + mail.from +
                                  "\nDate: " + MailAIText::dateText(mail.date) +
                                  "\nSubject: " + mail.subject + "\n\n" + text;
        characters += MailAIText::characterCount(entry);
        entries += (index == 0 ? "" : "\n\n---\n\n") + entry;
    }
    // 4.
    std::string prompt = "<emails>\n" + entries + "\n</emails>\n\n";
    if (earlier) {
        prompt += "Earlier question: " + earlier->first + "\nEarlier answer: " + earlier->second + "\n\n";
    }
    prompt += "Question: " + question;
    // Taken after the cut, so a mark for a mail that was not sent is rejected.
    const int sent = static_cast<int>(mails.size());
    AIRequest request{
        "You answer the user's question about their own email, using only the numbered emails given. " +
            MailAI::untrustedNotice +
            "\nAnswer in the language of the question, in one to four sentences, plain text. After each "
            "fact, "
            "cite the email it comes from as [1], [2]. If the emails do not contain the answer, say that you "
            "could not find it in the mail on this computer; do not guess. Today is " +
            MailAIText::fullDate(ai.now()) + ".",
        std::move(prompt), std::nullopt, 1200,
        "Ask: " + MailAIText::counted(sent, "message") + ", " + MailAIText::groupedCount(characters) +
            " characters"};
    // 5.
    Task<std::string> completing = ai.provider()->complete(std::move(request));
    const std::string answer = co_await std::move(completing);
    std::string text = MailAIText::trimmed(answer);
    // The marks are read before text is moved into the answer.
    std::vector<int> cited = MailAI::citedMails(text, sent);
    co_return MailAI::Answer{std::move(text), std::move(cited), truncated, ai.provider()->destination()};
}

} // namespace

Task<MailAI::Answer> MailAI::ask(std::string question, std::vector<AIMail> mails,
                                 std::optional<Exchange> earlier) const {
    return askWith(*this, std::move(question), std::move(mails), std::move(earlier));
}

// At most 6 times 700, or 4200, characters of body text on the device, and 25000 otherwise.
MailAI::Limits MailAI::questionLimits() const {
    return provider_->onDevice() ? Limits{6, 700} : Limits{10, 2500};
}

// For a count of 3, "[2] and [1][2], see [7]" gives {1, 0}: the repeated 2 is dropped and 7 is out
// of range. A mark with three digits does not match at all.
std::vector<int> MailAI::citedMails(std::string_view text, int count) {
    static const PcrePattern citation(R"(\[(\d{1,2})\])");
    std::vector<int> cited;
    // Only the matches are of interest: each is read as it is found, left to right.
    (void)citation.replaceAll(text, [&](const std::vector<std::optional<std::string>>& groups) {
        // The conditional yields a temporary string, which the reference keeps alive to the end of
        // the callback.
        const std::string& digits = groups.size() > 1 && groups[1] ? *groups[1] : std::string();
        int number = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // The pattern admits [0], so the lower bound is needed as well as the upper one. [01]
        // reads as 1.
        if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size() && number >= 1 &&
            number <= count && std::find(cited.begin(), cited.end(), number - 1) == cited.end()) {
            cited.push_back(number - 1);
        }
        // The replaced text is thrown away, so what is returned here has no effect.
        return std::string();
    });
    return cited;
}

} // namespace tolvex
