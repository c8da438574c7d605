// The texts of the AI card, the Ask AI chat and its turns, made from what the model holds. Pure; any
// thread.
#pragma once

#include "app/ai_provider_kind.h"
#include "app/app_model.h"
#include "app/chat_plan.h"
#include "app/folder_ref.h"
#include "store/records/timestamp.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

struct ChatTexts {
    // "Good morning" before 12, "Good afternoon" from 12 to 17, "Good evening" from 18; ", " and the name
    // after it when there is one.
    static std::string greeting(int hour, const std::optional<std::string>& name);
    // The hour (0 to 23) of `moment` in the user's calendar and zone.
    static int hourOf(Timestamp moment);
    // The home page's date line: full weekday, day and full month, in the user's locale.
    static std::string todayLine(Timestamp moment);
    // The home page's chips: the unread and flagged ones only when their counts are above 0.
    static std::vector<std::string> suggestions(const std::map<FolderRef, std::int64_t>& unread);

    // The Ask AI window's provider line and the chat's footnote.
    static std::string providerLine(AIProviderKind kind);
    static std::string footnote(AIProviderKind kind);

    static std::string actionTitle(ChatPlan::Action action);
    // The proposal's text in its state, over `count` messages.
    static std::string proposalText(const AppModel::AskTurn::Proposal& proposal, std::size_t count);
    // The provenance line's text without the truncation notice.
    static std::string provenanceText(std::int64_t sent, bool onDevice, const std::string& destination);
    // A turn shows it when it has an answer and gave the AI at least one message.
    static bool showsProvenance(const AppModel::AskTurn& turn);

    // The card's title and where its text went.
    static std::string cardTitle(const AppModel::AICard& card);
    static std::string cardProvenance(const AppModel::AICard& card);

    // The sender's name, or the address when the name is empty.
    static std::string senderOf(const StoredMessage& message);
    static std::string subjectOf(const StoredMessage& message);
};

} // namespace tolvex
