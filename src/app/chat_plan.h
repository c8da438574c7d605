// What the chat should do with a request: gather some kinds of mail (and how far back), or carry out
// an action on the messages already listed. Made from the routing model's JSON answer by parse()
// (in the AI library), which turns any answer into a usable plan. A plain value.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

struct ChatPlan {
    enum class Source { unread, toReply, flagged, waiting, recent, search };
    enum class Action { archive, trash, markRead, markUnread, flag, unflag };

    static constexpr std::array<Source, 6> allSources = {Source::unread,  Source::toReply, Source::flagged,
                                                         Source::waiting, Source::recent,  Source::search};
    static constexpr std::array<Action, 6> allActions = {Action::archive,    Action::trash, Action::markRead,
                                                         Action::markUnread, Action::flag,  Action::unflag};

    // In the model's order, each once; empty exactly when `action` is set.
    std::vector<Source> sources;
    // The search words when `sources` holds search; the whole request in the fallback plan.
    std::string search;
    // Only mail of the last this many days, 0 to 3650; 0: no limit.
    int days = 0;
    std::optional<Action> action;
    // With an action: zero-based positions among the listed messages, each once; empty means all.
    std::vector<int> targets;

    bool operator==(const ChatPlan&) const = default;

    // A search for `text` unchanged, nothing else.
    static ChatPlan searchOnly(const std::string& text);
    // The plan in a routing answer, for `request` with `listedCount` messages listed. Never fails.
    static ChatPlan parse(std::string_view answer, const std::string& request, int listedCount);
};

std::string_view toRaw(ChatPlan::Source source);
std::string_view toRaw(ChatPlan::Action action);
template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);
// Exactly one of the raw values (case-sensitive), or none.
template <> std::optional<ChatPlan::Source> fromRaw<ChatPlan::Source>(std::string_view raw);
template <> std::optional<ChatPlan::Action> fromRaw<ChatPlan::Action>(std::string_view raw);

} // namespace tolvex
