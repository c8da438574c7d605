/*
 * Builds the sentences of the home page, the chat and the AI card from values handed in. Clock and
 * locale matter only to hourOf and todayLine, which ask ICU; the rest is fixed English. The hour
 * from hourOf is what greeting expects, and proposalText builds on actionTitle, so a changed title
 * also changes the proposal's question and its closing line. No state is kept between calls.
 */
#include "gui/logic/chat_texts.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <memory>

namespace tolvex {

namespace {

std::string messages(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " message" : " messages");
}

// A folder missing from the map counts as having nothing unread. It is looked up with find because
// the map is const and must not gain an entry.
bool above(const std::map<FolderRef, std::int64_t>& unread, const FolderRef& ref) {
    const auto found = unread.find(ref);
    return found != unread.end() && found->second > 0;
}

// Changes A to Z only and leaves other bytes alone, so the result doesn't depend on the locale.
// That is enough for the English action titles it is used on.
std::string lowerCased(std::string text) {
    for (char& letter : text) {
        if (letter >= 'A' && letter <= 'Z') {
            letter = static_cast<char>(letter - 'A' + 'a');
        }
    }
    return text;
}

// ICU counts time as milliseconds since the epoch in a double; anything finer is dropped.
UDate toUDate(Timestamp moment) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

} // namespace

// A new calendar starts with the default time zone and locale. If ICU fails, the hour is 0, which
// greeting turns into "Good morning" rather than an error.
int ChatTexts::hourOf(Timestamp moment) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status)) {
        return 0;
    }
    calendar->setTime(toUDate(moment), status);
    const int hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    return U_SUCCESS(status) ? hour : 0;
}

std::string ChatTexts::todayLine(Timestamp moment) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale& locale = icu::Locale::getDefault();
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) {
        return {};
    }
    // The letters name the wanted fields, not their order: ICU answers with the locale's own
    // pattern, including its order and punctuation.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("EEEEdMMMM"), status);
    // ICU calls do nothing once the status holds a failure, so the one check below covers both the
    // pattern and the format. On failure the line is empty.
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString text;
    format.format(toUDate(moment), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string ChatTexts::greeting(int hour, const std::optional<std::string>& name) {
    std::string text = hour < 12 ? "Good morning" : hour < 18 ? "Good afternoon" : "Good evening";
    if (name) {
        text += ", " + *name;
    }
    return text;
}

// The first and last chips are always there, so the result has two to four, in a fixed order.
std::vector<std::string> ChatTexts::suggestions(const std::map<FolderRef, std::int64_t>& unread) {
    std::vector<std::string> chips = {"What's waiting on me today?"};
    if (above(unread, FolderRef::allInboxes())) {
        chips.emplace_back("Show my unread");
    }
    if (above(unread, FolderRef::flagged())) {
        chips.emplace_back("Go through my flagged mail");
    }
    chips.emplace_back("Who hasn't answered me?");
    return chips;
}

std::string ChatTexts::providerLine(AIProviderKind kind) {
    return kind == AIProviderKind::off ? "AI is off" : std::string(title(kind));
}

std::string ChatTexts::footnote(AIProviderKind kind) {
    if (kind == AIProviderKind::off) {
        return "AI is off.";
    }
    return "Answered by " + std::string(title(kind)) +
           ", from the mail this computer finds for your question. No email is sent, moved or deleted "
           "unless you press a button.";
}

// The switch has no default, so a compiler can warn when an action is added without a title. The
// empty text at the end is for a value outside the enumeration.
std::string ChatTexts::actionTitle(ChatPlan::Action action) {
    switch (action) {
    case ChatPlan::Action::archive:
        return "Archive";
    case ChatPlan::Action::trash:
        return "Move to Trash";
    case ChatPlan::Action::markRead:
        return "Mark as Read";
    case ChatPlan::Action::markUnread:
        return "Mark as Unread";
    case ChatPlan::Action::flag:
        return "Flag";
    case ChatPlan::Action::unflag:
        return "Remove Flag";
    }
    return "";
}

// One pending archive reads "Archive this message?", three read "Archive these 3 messages?". Once
// done, the title goes on in lower case: "Done: archive, 3 messages."
std::string ChatTexts::proposalText(const AppModel::AskTurn::Proposal& proposal, std::size_t count) {
    using State = AppModel::AskTurn::Proposal::State;
    const std::string title = actionTitle(proposal.action);
    const auto number = static_cast<std::int64_t>(count);
    switch (proposal.state) {
    case State::pending:
        return title + " " + (count == 1 ? std::string("this message") : "these " + messages(number)) +
               "? Nothing changes until you press the button, and you can undo it afterwards.";
    case State::done:
        return "Done: " + lowerCased(title) + ", " + messages(number) + ".";
    case State::cancelled:
        return "Cancelled. Nothing was changed.";
    }
    return "";
}

// The text has no full stop, unlike the proposal's. The destination is used only when the mail
// left this computer.
std::string ChatTexts::provenanceText(std::int64_t sent, bool onDevice, const std::string& destination) {
    if (onDevice) {
        return "Answered on this computer from " + messages(sent);
    }
    return messages(sent) + " sent to " + destination + ", recorded in Network Activity";
}

// Both are needed: before the answer there is nothing to explain, and an answer made without
// messages has no mail to account for.
bool ChatTexts::showsProvenance(const AppModel::AskTurn& turn) {
    return turn.answer.has_value() && turn.sent > 0;
}

// Only a translation names its language; every other kind of card is titled as a summary.
std::string ChatTexts::cardTitle(const AppModel::AICard& card) {
    if (card.kind.kind == AppModel::AICard::Kind::Case::translation) {
        return "Translation (" + card.kind.language + ")";
    }
    return "Summary";
}

std::string ChatTexts::cardProvenance(const AppModel::AICard& card) {
    if (card.onDevice) {
        return "Made on this computer";
    }
    return "Text sent to " + card.destination + ", recorded in Network Activity";
}

std::string ChatTexts::senderOf(const StoredMessage& message) {
    return message.fromName.empty() ? message.fromAddress : message.fromName;
}

std::string ChatTexts::subjectOf(const StoredMessage& message) {
    return message.subject.empty() ? "(no subject)" : message.subject;
}

} // namespace tolvex
