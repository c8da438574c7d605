// Gathering mail on this computer for a question: the plan's sources read one after the other, merged
// without duplicates, then capped and turned into the mails given to the AI.
#include "ai/gathering_set.h"
#include "ai/question_gathering.h"
#include "app/app_model.h"
#include "content/quoted_text.h"
#include "platform/ascii_text.h"
#include "privacy/mail_html_pipeline.h"
#include "store/mail_store.h"
#include "store/records/conversation.h"
#include "store/text/sign_in_mail.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>

namespace tolvex {

namespace {

constexpr std::int64_t secondsPerDay = 86'400;

// The oldest date a mail may have, or none for 0 and below. One day means today since local
// midnight, not the last 24 hours; larger numbers count back from now, so 7 reaches 604,800
// seconds back.
std::optional<Timestamp> dateLimit(int days) {
    const auto now = std::chrono::system_clock::now();
    if (days <= 0) {
        return std::nullopt;
    }
    if (days == 1) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        std::tm local{};
        localtime_r(&seconds, &local);
        local.tm_hour = 0;
        local.tm_min = 0;
        local.tm_sec = 0;
        // Lets mktime work out whether daylight saving time applies at midnight. On the day of a
        // clock change the value for the present moment could be wrong for it.
        local.tm_isdst = -1;
        const std::time_t start = std::mktime(&local);
        return std::chrono::time_point_cast<Timestamp::duration>(
            std::chrono::system_clock::from_time_t(start));
    }
    return std::chrono::time_point_cast<Timestamp::duration>(now -
                                                             std::chrono::seconds(days * secondsPerDay));
}

std::vector<StoredMessage> latestOf(const std::vector<Conversation>& conversations) {
    std::vector<StoredMessage> messages;
    messages.reserve(conversations.size());
    for (const Conversation& conversation : conversations) {
        messages.push_back(conversation.latest);
    }
    return messages;
}

// A source that fails to read counts as empty, so the remaining sources can still answer the
// question.
template <class Read> std::vector<StoredMessage> orEmpty(Read&& read) {
    try {
        return read();
    } catch (const std::exception&) {
        return {};
    }
}

// Prefers the stored plain text, then the text drawn from the HTML, and falls back to the snippet
// when there is no row id, no body, or reading fails.
std::string mailText(const StoredMessage& message, MailStore& store) {
    if (!message.id) {
        return message.snippet;
    }
    try {
        const std::optional<StoredBody> body = store.fetchBody(*message.id);
        if (body && body->text) {
            return *body->text;
        }
        if (body && body->html) {
            return MailHTMLPipeline::plainText(*body->html);
        }
    } catch (const std::exception&) {
    }
    return message.snippet;
}

} // namespace

// Two copies of a mail in one account share a key when they have the same Message-ID, while copies
// in two accounts stay apart. The separator keeps the end of the account id from running into the
// rest.
std::string GatheringSet::key(const StoredMessage& message) {
    std::string key = message.accountID + '\x1f';
    if (message.messageID) {
        key += *message.messageID;
    } else {
        key += "row-" + std::to_string(message.id.value_or(0));
    }
    return key;
}

std::string AppModel::countText(std::int64_t count, const std::string& singular, const std::string& plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

// Filters one source's messages by account and date and merges them into the set. With a date
// limit, a message without a date is dropped, since it can't be shown to be recent enough.
std::vector<StoredMessage> AppModel::collectChatMail(const std::vector<StoredMessage>& messages,
                                                     const std::optional<std::string>& note,
                                                     const std::vector<std::string>& accounts,
                                                     std::optional<Timestamp> limit, GatheringSet& set) {
    std::vector<StoredMessage> kept;
    for (const StoredMessage& message : messages) {
        if (std::find(accounts.begin(), accounts.end(), message.accountID) == accounts.end()) {
            continue;
        }
        if (limit && (!message.date || *message.date < *limit)) {
            continue;
        }
        const std::string key = GatheringSet::key(message);
        // The first copy found stays and keeps its place in the order; later finds only add their
        // reason. A mail that needs a reply and is also unread becomes one entry with both notes.
        auto found = set.entries.find(key);
        if (found == set.entries.end()) {
            found = set.entries.emplace(key, GatheringSet::Entry{message, {}}).first;
            set.order.push_back(key);
        }
        std::vector<std::string>& notes = found->second.notes;
        if (note && std::find(notes.begin(), notes.end(), *note) == notes.end()) {
            notes.push_back(*note);
        }
        // Messages already in the set are returned too, so the count shown for a step tells what
        // that source found, not what it newly added.
        kept.push_back(message);
    }
    return kept;
}

QuestionGathering AppModel::gatherForQuestion(const ChatPlan& plan, const std::vector<std::string>& accounts,
                                              MailStore& store, bool onDevice, const StepSink& sink) const {
    const std::optional<Timestamp> limit = dateLimit(plan.days);
    // Mail that needs a reply goes first, whatever its place in the plan, because the cap below
    // cuts from the end of the gathered order. The other sources keep the plan's order.
    std::vector<ChatPlan::Source> order;
    std::copy_if(plan.sources.begin(), plan.sources.end(), std::back_inserter(order),
                 [](ChatPlan::Source source) { return source == ChatPlan::Source::toReply; });
    std::copy_if(plan.sources.begin(), plan.sources.end(), std::back_inserter(order),
                 [](ChatPlan::Source source) { return source != ChatPlan::Source::toReply; });

    // All inboxes are read here, even for a question about one account; collectChatMail applies
    // the account filter afterwards.
    std::vector<MailboxPair> inboxes;
    for (const auto& [account, mailbox] : allInboxKeys()) {
        inboxes.push_back(MailboxPair{account, mailbox});
    }

    GatheringSet set;
    for (const ChatPlan::Source source : order) {
        std::vector<StoredMessage> read;
        std::optional<std::string> note;
        std::string label;
        switch (source) {
        case ChatPlan::Source::unread:
            label = "Reading your unread mail";
            note = "unread";
            // Conversations whose latest message is in the primary category come before the
            // others, so they are the last of this source to fall to the cap.
            read = orEmpty([&] {
                std::vector<StoredMessage> primary;
                std::vector<StoredMessage> others;
                for (const Conversation& conversation :
                     store.fetchConversations(inboxes, std::nullopt, 500)) {
                    if (conversation.hasUnread) {
                        (conversation.latest.category == MailCategory::primary ? primary : others)
                            .push_back(conversation.latest);
                    }
                }
                primary.insert(primary.end(), others.begin(), others.end());
                return primary;
            });
            break;
        case ChatPlan::Source::toReply:
            label = "Checking what needs a reply";
            note = "needs your reply";
            read = orEmpty([&] {
                // This source looks back 14 days at most, whatever the plan says. The plan's own
                // limit can only narrow that: with 30 days it is still 14, with 7 it is 7.
                const Timestamp since = std::chrono::time_point_cast<Timestamp::duration>(
                    std::chrono::system_clock::now() - std::chrono::seconds(14 * secondsPerDay));
                return latestOf(store.fetchToReplyConversations(inboxes, ownAddresses(), since));
            });
            break;
        case ChatPlan::Source::flagged:
            label = "Going through flagged mail";
            note = "flagged";
            read = orEmpty([&] { return store.fetchFlaggedMessages(50); });
            break;
        case ChatPlan::Source::waiting:
            label = "Checking who has not answered you";
            note = "you wrote this, no answer yet";
            read = orEmpty([&] { return waitingConversations(); });
            break;
        case ChatPlan::Source::recent:
            label = "Reading your newest mail";
            // No note is set here or for the search, so a mail found only by these two goes to the
            // AI without a reason.
            read = orEmpty([&] { return latestOf(store.fetchConversations(inboxes, std::nullopt, 30)); });
            break;
        case ChatPlan::Source::search:
            label = "Searching this computer for \u201c" + plan.search + "\u201d";
            read = orEmpty([&] { return store.searchByKeywords(plan.search, accounts, 20); });
            break;
        }
        const std::vector<StoredMessage> kept = collectChatMail(read, note, accounts, limit, set);
        std::string detail;
        // Counts senders instead of mails, ignoring ASCII case: three mails from two addresses
        // give "2 people".
        if (source == ChatPlan::Source::toReply) {
            std::set<std::string> people;
            for (const StoredMessage& message : kept) {
                people.insert(lowercasedASCII(message.fromAddress));
            }
            detail = countText(static_cast<std::int64_t>(people.size()), "person", "people");
        } else if (source == ChatPlan::Source::flagged || source == ChatPlan::Source::search) {
            detail = countText(static_cast<std::int64_t>(kept.size()), "message", "messages");
        } else {
            detail = countText(static_cast<std::int64_t>(kept.size()), "conversation", "conversations");
        }
        if (sink) {
            sink(label, detail);
        }
    }

    QuestionGathering result;
    // Taken before the cap and before sign-in mails are skipped, so the caller can compare it with
    // the number of mails and see that some were left out.
    result.gathered = set.order.size();
    const std::size_t cap = onDevice ? 6 : 16;
    // Bodies are read inside the loop, so entries beyond the cap cost no store access. The cap
    // counts accepted mails: if 2 of the first 18 entries are skipped as sign-in mails, the
    // on-device limit aside, the other 16 fill it.
    for (const std::string& key : set.order) {
        if (result.mails.size() >= cap) {
            break;
        }
        const GatheringSet::Entry& entry = set.entries.at(key);
        const std::string text = mailText(entry.message, store);
        // Mail recognized as sign-in mail is kept out of what the AI gets. The test sees the whole
        // text, before the quoted part is split off.
        if (SignInMail::isSignInMail(entry.message.subject, entry.message.snippet, text)) {
            continue;
        }
        // Only the body part of the split is passed on, so quoted earlier mails do not use up the
        // space for text. The stored message stays beside it for showing citations.
        ChatMail mail{aiMailOf(entry.message, QuotedText::split(text).body), entry.notes};
        result.mails.emplace_back(entry.message, std::move(mail));
    }
    return result;
}

} // namespace tolvex
