// The summary and translate items of the reader's AI menu and the compose window's rewrite.
#include "ai/ai_error.h"
#include "ai/ai_failure_text.h"
#include "ai/ai_mail.h"
#include "ai/mail_ai.h"
#include "ai/mail_ai_text.h"
#include "app/app_model.h"

namespace tolvex {

namespace {

// The conversion below goes through the number, so both enums must give each style the same value.
// Reordering one of them stops the build here instead of silently choosing another style.
static_assert(static_cast<int>(RewriteStyle::shorter) == static_cast<int>(MailAI::Style::shorter) &&
              static_cast<int>(RewriteStyle::friendlier) == static_cast<int>(MailAI::Style::friendlier) &&
              static_cast<int>(RewriteStyle::moreFormal) == static_cast<int>(MailAI::Style::moreFormal) &&
              static_cast<int>(RewriteStyle::fixSpelling) == static_cast<int>(MailAI::Style::fixSpelling));

MailAI::Style mailAIStyle(RewriteStyle style) {
    return static_cast<MailAI::Style>(static_cast<int>(style));
}

} // namespace

// Does nothing without a selected message or when aiMail yields none. The mail and the language
// are captured by value, so the card works on this message even if the selection changes.
void AppModel::translateSelectedMessage() {
    const std::optional<StoredMessage> message = selectedMessage();
    if (!message) {
        return;
    }
    std::optional<AIMail> mail = aiMail(*message, false);
    if (!mail) {
        return;
    }
    std::string language = currentLanguageName();
    runAICard("Translating\u2026", [mail = std::move(*mail), language = std::move(language)](
                                       std::shared_ptr<const AIProvider> provider) {
        return translationCard(std::move(provider), mail, language);
    });
}

void AppModel::summarizeConversation() {
    std::vector<AIMail> mails = conversationMails();
    if (mails.empty()) {
        return;
    }
    runAICard("Summarizing\u2026", [mails = std::move(mails)](std::shared_ptr<const AIProvider> provider) {
        return summaryCard(std::move(provider), mails);
    });
}

// The coroutine holds the model by shared pointer, so it stays alive through both waits. On
// failure the result is none and the reason, if there is one to show, goes to lastError.
Task<std::optional<AppModel::Rewrite>> AppModel::rewriteText(std::shared_ptr<AppModel> model,
                                                             std::string text, RewriteStyle style) {
    std::optional<std::string> failure;
    try {
        Task<std::shared_ptr<const AIProvider>> making = model->aiProvider();
        const std::shared_ptr<const AIProvider> provider = co_await making;
        // The cut is made here, so the caller knows which part the answer stands for.
        const std::int64_t limit = provider->onDevice() ? MailAI::onDeviceTotalLimit : MailAI::totalLimit;
        // For a draft of 40,000 characters and a provider that is not on-device, the first 30,000
        // are sent. The same part is returned with the answer, so the caller can keep the
        // remaining 10,000.
        std::string sent = MailAIText::firstCharacters(text, limit);
        const MailAI ai(provider);
        Task<std::string> asking = ai.rewrite(sent, mailAIStyle(style));
        std::string answer = co_await asking;
        // The answer comes back trimmed, so one of white space alone is caught here too. The throw
        // lands in the catch below and is reported like a provider failure.
        if (answer.empty()) {
            // Replacing the text with nothing would erase it.
            throw AIError::badResponse("the rewritten text is empty");
        }
        Rewrite rewrite{std::move(answer), std::move(sent)};
        co_return rewrite;
    } catch (...) {
        failure = aiFailureText(std::current_exception());
    }
    if (failure) {
        model->lastError = *failure;
    }
    co_return std::nullopt;
}

} // namespace tolvex
