/*
 * Answers a chat request from the mails gathered for it, with the last turns of the conversation
 * as context. answerChatWith cuts the mails to the chat limits, has chatEntry render each with its
 * number and notes, then adds the history and the request. The answer keeps its citation marks,
 * from which citedMails derives the positions; stripCitations is the separate step that yields
 * text without them.
 */
#include "ai/mail_ai.h"

#include "ai/mail_ai_text.h"
#include "privacy/pcre_pattern.h"

#include <algorithm>

namespace tolvex {

namespace {

Task<MailAI::Answer> answerChatWith(MailAI ai, std::string request, std::vector<ChatMail> mails,
                                    std::vector<MailAI::Exchange> history) {
    // 1-3.
    const auto [mostMails, mostCharacters] = ai.chatLimits();
    // Compared before the resize, since afterwards the size no longer tells whether mails were
    // left out.
    bool truncated = mails.size() > static_cast<std::size_t>(mostMails);
    mails.resize(std::min(mails.size(), static_cast<std::size_t>(mostMails)));
    std::int64_t characters = 0;
    std::string entries;
    for (std::size_t index = 0; index < mails.size(); ++index) {
        // chatEntry adds to characters and may set truncated, so both variables run through the
        // whole loop.
        const std::string entry =
            MailAI::chatEntry(static_cast<int>(index), mails[index], mostCharacters, truncated, characters);
        entries += (index == 0 ? "" : "\n\n---\n\n") + entry;
    }
    // 4.
    std::string prompt = "<emails>\n" + entries + "\n</emails>\n\n";
    // Only the last three exchanges are sent: with five, the loop starts at 2 and takes 2, 3 and
    // 4. The comparison also keeps the unsigned subtraction from wrapping around for a short
    // history.
    const std::size_t firstSent = history.size() > 3 ? history.size() - 3 : 0;
    for (std::size_t index = firstSent; index < history.size(); ++index) {
        prompt += "Earlier request: " + history[index].first + "\nEarlier answer: " + history[index].second +
                  "\n\n";
    }
    prompt += "Request: " + request;
    const int sent = static_cast<int>(mails.size());
    // This text vouches for the words in parentheses, so the notes of a ChatMail must be the app's
    // own words and not contain text taken from a mail.
    AIRequest call{
        "You are the assistant inside the user's mail app. You answer what they ask about their own email, "
        "using only the numbered emails given, which the app gathered on this computer for this request. " +
            MailAI::untrustedNotice +
            "\nThe words in parentheses after a number say why the app picked that email (unread, needs your "
            "reply, flagged, no answer yet); they come from the app and can be trusted.\n"
            "Answer in the language of the request. Lead with the answer; one to five sentences, plain text, "
            "no markdown, no lists of headers. Say what each person wants or what matters, not just that "
            "mail "
            "exists. Cite every email you rely on as [1], [2]: the app shows the cited emails under your "
            "answer, so do not repeat their sender and subject as a list. If the emails do not contain the "
            "answer, say you could not find it in the mail on this computer; do not guess.\n"
            "You cannot send, reply, or change anything. If asked to, say that the user can tell this chat "
            "to "
            "archive, trash, flag or mark as read the emails listed, and that replies are written in the "
            "reader.\n"
            "Today is " +
            MailAIText::fullDate(ai.now()) + ".",
        std::move(prompt), std::nullopt, 1200,
        "Chat: " + MailAIText::counted(sent, "message") + ", " + MailAIText::groupedCount(characters) +
            " characters"};
    // 5.
    Task<std::string> completing = ai.provider()->complete(std::move(call));
    const std::string answer = co_await std::move(completing);
    std::string text = MailAIText::trimmed(answer);
    // Has to come before text is moved away. The count is that of the mails sent, so higher
    // numbers are ignored.
    std::vector<int> cited = MailAI::citedMails(text, sent);
    co_return MailAI::Answer{std::move(text), std::move(cited), truncated, ai.provider()->destination()};
}

} // namespace

Task<MailAI::Answer> MailAI::answerChat(std::string request, std::vector<ChatMail> mails,
                                        std::vector<Exchange> history) const {
    return answerChatWith(*this, std::move(request), std::move(mails), std::move(history));
}

// More mails than for a question but less of each: 16 times 1800 is 28800 characters of body text.
// On the device both use the same pair.
MailAI::Limits MailAI::chatLimits() const {
    return provider_->onDevice() ? Limits{6, 700} : Limits{16, 1800};
}

// Position 0 with the notes "unread" and "flagged" starts "[1] (unread, flagged) From: "; without
// notes it starts "[1] From: ". The number is one above the position, which citedMails undoes.
std::string MailAI::chatEntry(int position, const ChatMail& mail, std::int64_t mostCharacters,
                              bool& truncated, std::int64_t& characters) {
    const std::string text = MailAIText::limitedText(mail.mail.text, mostCharacters, truncated);
    std::string notes;
    for (std::size_t index = 0; index < mail.notes.size(); ++index) {
        notes += (index == 0 ? " (" : ", ") + mail.notes[index];
    }
    if (!mail.notes.empty()) {
        notes += ")";
    }
    std::string entry = "[" + std::to_string(position + 1) + "]" + notes + " From: " + mail.mail.from +
                        "\nDate: " + MailAIText::dateText(mail.mail.date) +
                        "\nSubject: " + mail.mail.subject + "\n\n" + text;
    // Counts the number, notes and header lines too, but not the separators that the caller puts
    // between entries.
    characters += MailAIText::characterCount(entry);
    return entry;
}

// A run of marks goes in one match along with its commas, so "Paid [1], [2]." becomes "Paid.";
// removing them singly would leave "Paid,.". Numbers are not checked against the mails, so a mark
// such as [99] disappears as well.
std::string MailAI::stripCitations(std::string_view text) {
    static const PcrePattern marks(R"(\s*\[\d{1,2}\](?:\s*,?\s*\[\d{1,2}\])*)");
    return marks.removeAll(text).first;
}

} // namespace tolvex
