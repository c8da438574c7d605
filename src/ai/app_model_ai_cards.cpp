// The AI card of the open message (summary, translation) and the reply suggestions.
#include "ai/ai_failure_text.h"
#include "ai/ai_mail.h"
#include "ai/mail_ai.h"
#include "ai/make_ai_provider.h"
#include "app/app_model.h"
#include "content/quoted_text.h"
#include "platform/async/current_task.h"
#include "platform/async/spawn.h"
#include "privacy/stored_body_text.h"

#include <algorithm>

namespace tolvex {

namespace {

// Gives the id only when exactly one row is selected; an empty selection and a multiple one both
// give nothing.
std::optional<std::int64_t> singleRow(const std::set<std::int64_t>& ids) {
    if (ids.size() != 1) {
        return std::nullopt;
    }
    return *ids.begin();
}

} // namespace

// Reads the AI settings anew at each call, so a changed provider takes effect with the next
// request.
Task<std::shared_ptr<const AIProvider>> AppModel::aiProvider() const {
    return makeAIProvider(aiConfig.get(), ledger.get(), keychain());
}

AIMail AppModel::aiMailOf(const StoredMessage& message, std::string text) {
    AIMail mail;
    mail.from =
        message.fromName.empty() ? message.fromAddress : message.fromName + " <" + message.fromAddress + ">";
    if (message.date) {
        // floor rounds to the earlier second even before 1970, where a plain cast would round
        // towards zero: -0.5 s becomes -1 s.
        mail.date = std::chrono::floor<std::chrono::seconds>(*message.date);
    }
    mail.subject = message.subject;
    mail.text = std::move(text);
    return mail;
}

// Looks only at the bodies already loaded for the open conversation. A message without an id or
// without a loaded body gives nothing, and callers must expect that.
std::optional<AIMail> AppModel::aiMail(const StoredMessage& message, bool dropQuoted) const {
    if (!message.id) {
        return std::nullopt;
    }
    const auto found = conversationBodies->find(*message.id);
    if (found == conversationBodies->end()) {
        return std::nullopt;
    }
    const StoredBody& body = found->second;
    std::string text = storedBodyText(body);
    // Keeps text quoted from an earlier mail from being sent again with the reply that quotes it.
    if (dropQuoted) {
        text = QuotedText::split(text).body;
    }
    return aiMailOf(message, std::move(text));
}

// Sorts a copy, oldest first, so the conversation on screen keeps its order. Mails whose body is
// not loaded are left out, so the result may be shorter than the conversation, or empty.
std::vector<AIMail> AppModel::conversationMails() const {
    std::vector<StoredMessage> messages = conversation.get();
    std::stable_sort(messages.begin(), messages.end(),
                     [](const StoredMessage& left, const StoredMessage& right) {
                         // Undated messages count as the oldest and come first; the stable sort
                         // keeps them, and messages with equal dates, in their existing order.
                         const Timestamp past = Timestamp::min();
                         return left.date.value_or(past) < right.date.value_or(past);
                     });
    std::vector<AIMail> mails;
    for (const StoredMessage& message : messages) {
        if (std::optional<AIMail> mail = aiMail(message, true)) {
            mails.push_back(std::move(*mail));
        }
    }
    return mails;
}

// Only returns the card; aiCardTask decides after the wait whether it may still be shown. The
// provider is held by value, so it is still there for onDevice() once the answer arrives.
Task<AppModel::AICard> AppModel::summaryCard(std::shared_ptr<const AIProvider> provider,
                                             std::vector<AIMail> mails) {
    const MailAI ai(provider);
    const MailAI::Result result = co_await ai.summarize(std::move(mails));
    AICard card;
    card.kind.kind = AICard::Kind::Case::summary;
    card.text = result.text;
    card.truncated = result.truncated;
    card.destination = result.destination;
    card.onDevice = provider->onDevice();
    co_return card;
}

Task<AppModel::AICard> AppModel::translationCard(std::shared_ptr<const AIProvider> provider, AIMail mail,
                                                 std::string language) {
    const MailAI ai(provider);
    // The language is passed without a move because the card needs it again below.
    const MailAI::Result result = co_await ai.translate(std::move(mail), language);
    AICard card;
    card.kind.kind = AICard::Kind::Case::translation;
    card.kind.language = language;
    card.text = result.text;
    card.truncated = result.truncated;
    card.destination = result.destination;
    card.onDevice = provider->onDevice();
    co_return card;
}

// Compares with the selection noted when the request began. For a noted 5, {5} matches but {5, 6}
// does not; if nothing was noted, any selection of none or several rows matches.
bool AppModel::selectionNames(std::optional<std::int64_t> noted) const {
    return singleRow(selection.get()) == noted;
}

// Stops the previous card request before starting the next, and notes the selection now, so that a
// late answer can be matched to the message it was asked for.
void AppModel::runAICard(std::string busy, AICardOperation operation) {
    aiTask->cancel();
    const std::optional<std::int64_t> noted = singleRow(selection.get());
    aiBusy = std::move(busy);
    aiTask = spawn(loop(), aiCardTask(weak_from_this(), std::move(operation), noted));
}

Task<void> AppModel::aiCardTask(std::weak_ptr<AppModel> weak, AICardOperation operation,
                                std::optional<std::int64_t> noted) {
    if (!weak.lock()) {
        co_return;
    }
    std::optional<std::string> failure;
    try {
        const std::shared_ptr<AppModel> model = weak.lock();
        Task<std::shared_ptr<const AIProvider>> making = model->aiProvider();
        const std::shared_ptr<const AIProvider> provider = co_await making;
        Task<AICard> cardTask = operation(provider);
        const AICard card = co_await cardTask;
        const std::shared_ptr<AppModel> after = weak.lock();
        // All of this can change during the waits. If the request began on message 5 and the user
        // has moved to message 9, the card is dropped instead of appearing under the wrong
        // message.
        if (after && !isTaskCancelled() && after->selectionNames(noted)) {
            after->aiCard = card;
        }
    } catch (...) {
        failure = aiFailureText(std::current_exception());
    }
    const std::shared_ptr<AppModel> model = weak.lock();
    if (!model) {
        co_return;
    }
    // A cancelled request has no failure text, so it leaves the last error alone; other failures
    // are shown under the same conditions as a card.
    if (failure && !isTaskCancelled() && model->selectionNames(noted)) {
        model->lastError = *failure;
    }
    // A task that was replaced leaves the busy line and the card to the task that replaced it.
    if (model->aiTask.get() == currentTask()) {
        model->finishAICard(noted);
    }
}

// Clears the busy line only while the noted selection still stands; under another selection it is
// left as it is.
void AppModel::finishAICard(std::optional<std::int64_t> noted) {
    if (selectionNames(noted)) {
        aiBusy = std::nullopt;
    }
}

// Holds the model by shared pointer, so it lives until the task ends. No mails, no selected
// message and a failed request all give an empty list; only a failure that is not a cancellation
// also sets lastError.
Task<std::vector<std::string>> AppModel::suggestReplies(std::shared_ptr<AppModel> model) {
    std::vector<AIMail> mails = model->conversationMails();
    if (mails.empty()) {
        co_return std::vector<std::string>{};
    }
    const std::optional<StoredMessage> selected = model->selectedMessage();
    if (!selected) {
        co_return std::vector<std::string>{};
    }
    std::string userName;
    if (const std::optional<AccountConfig> account = model->findAccount(selected->accountID)) {
        // A display name equal to the address says nothing about the user's name, so the name
        // stays empty.
        if (account->displayName != account->email) {
            userName = account->displayName;
        }
    }
    std::optional<std::string> failure;
    try {
        Task<std::shared_ptr<const AIProvider>> making = model->aiProvider();
        const std::shared_ptr<const AIProvider> provider = co_await making;
        const MailAI ai(provider);
        Task<MailAI::Suggestions> asking = ai.suggestReplies(std::move(mails), userName);
        MailAI::Suggestions suggestions = co_await asking;
        // A member is not moved by itself on return, so without std::move the list would be
        // copied.
        co_return std::move(suggestions.replies);
    } catch (...) {
        failure = aiFailureText(std::current_exception());
    }
    if (failure) {
        // Unlike aiCardTask, this sets the error whatever message is selected by now.
        model->lastError = *failure;
    }
    co_return std::vector<std::string>{};
}

} // namespace tolvex
