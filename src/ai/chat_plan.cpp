/*
 * Turns a model's free-form answer into a plan the chat can act on. parse() takes the JSON object
 * out of the text, reads each field leniently and returns either an action on listed messages or a
 * set of sources to gather from. Whatever can't be used is dropped, and if nothing usable remains
 * the request itself becomes a search. The raw names at the end are the words accepted in the
 * JSON, and reading them goes through the same toRaw functions that write them.
 */
#include "ai/chat_plan.h"

#include "ai/extract_json_object.h"
#include "ai/mail_ai_text.h"
#include "platform/any_json.h"

#include <algorithm>
#include <cmath>

namespace tolvex {

namespace {

// The whole part of a finite number below 100000 in magnitude, else none.
std::optional<int> wholeNumber(const std::optional<AnyJSON>& value) {
    const std::optional<double> number = value ? value->numberValue() : std::nullopt;
    // The range is checked before the cast, because converting a double that does not fit an int
    // is undefined. The cast drops the fraction: 7.9 gives 7 and -1.5 gives -1.
    if (!number || !std::isfinite(*number) || std::fabs(*number) >= 100000) {
        return std::nullopt;
    }
    return static_cast<int>(std::trunc(*number));
}

// Keeps the model's order. Elements that are not strings, unknown names and repeats are skipped,
// and a missing or non-array value gives an empty list.
std::vector<ChatPlan::Source> sourcesOf(const std::optional<AnyJSON>& value) {
    std::vector<ChatPlan::Source> sources;
    const AnyJSON::Array* elements = value ? value->arrayValue() : nullptr;
    if (!elements) {
        return sources;
    }
    for (const AnyJSON& element : *elements) {
        const std::string* name = element.stringValue();
        const std::optional<ChatPlan::Source> source = name ? fromRaw<ChatPlan::Source>(*name) : std::nullopt;
        if (source && std::find(sources.begin(), sources.end(), *source) == sources.end()) {
            sources.push_back(*source);
        }
    }
    return sources;
}

// The model counts the listed messages from 1, the plan from 0. With three listed, [2, 2, 5, 0]
// becomes [1]: the repeat and the two numbers out of range are dropped.
std::vector<int> targetsOf(const std::optional<AnyJSON>& value, int listedCount) {
    std::vector<int> targets;
    const AnyJSON::Array* elements = value ? value->arrayValue() : nullptr;
    if (!elements) {
        return targets;
    }
    for (const AnyJSON& element : *elements) {
        const std::optional<int> number = wholeNumber(element);
        if (!number || *number < 1 || *number > listedCount) {
            continue;
        }
        if (std::find(targets.begin(), targets.end(), *number - 1) == targets.end()) {
            targets.push_back(*number - 1);
        }
    }
    return targets;
}

} // namespace

// The fallback plan: search for the given text with no limit on days and no action.
ChatPlan ChatPlan::searchOnly(const std::string& text) {
    return ChatPlan{{Source::search}, text, 0, std::nullopt, {}};
}

ChatPlan ChatPlan::parse(std::string_view answer, const std::string& request, int listedCount) {
    // 1.
    const std::optional<AnyJSON> object = extractJSONObject(answer);
    if (!object) {
        return searchOnly(request);
    }
    const AnyJSON& json = *object;
    // 2-3.
    std::vector<Source> sources = sourcesOf(json["sources"]);
    const std::optional<AnyJSON> searchValue = json["search"];
    const std::string search =
        searchValue && searchValue->stringValue() ? MailAIText::trimmed(*searchValue->stringValue()) : "";
    // 4.
    const std::optional<AnyJSON> actionValue = json["action"];
    const std::optional<Action> action = actionValue && actionValue->stringValue()
                                             ? fromRaw<Action>(*actionValue->stringValue())
                                             : std::nullopt;
    // A known action wins over any sources, which are then ignored. With no listed messages there
    // is nothing to act on, so the answer is read as a question instead.
    if (action && listedCount > 0) {
        return ChatPlan{{}, "", 0, action, targetsOf(json["targets"], listedCount)};
    }
    // 5.
    if (search.empty()) {
        // A search without words can't find anything. If it was the only source, the list is now
        // empty and the request is searched for instead.
        std::erase(sources, Source::search);
    }
    if (sources.empty()) {
        return searchOnly(request);
    }
    const bool searching = std::find(sources.begin(), sources.end(), Source::search) != sources.end();
    const std::optional<int> days = wholeNumber(json["days"]);
    // The search text is kept only if searching is among the sources. Days are held between 0 and
    // 3650, so -5 becomes 0 and 9000 becomes 3650; a missing or unusable number means no limit.
    return ChatPlan{
        std::move(sources), searching ? search : "", days ? std::clamp(*days, 0, 3650) : 0, std::nullopt, {}};
}

// These words are also what parse() recognizes, so changing one changes which answers are
// understood.
std::string_view toRaw(ChatPlan::Source source) {
    switch (source) {
    case ChatPlan::Source::unread:
        return "unread";
    case ChatPlan::Source::toReply:
        return "to_reply";
    case ChatPlan::Source::flagged:
        return "flagged";
    case ChatPlan::Source::waiting:
        return "waiting";
    case ChatPlan::Source::recent:
        return "recent";
    case ChatPlan::Source::search:
        return "search";
    }
    return "";
}

std::string_view toRaw(ChatPlan::Action action) {
    switch (action) {
    case ChatPlan::Action::archive:
        return "archive";
    case ChatPlan::Action::trash:
        return "trash";
    case ChatPlan::Action::markRead:
        return "mark_read";
    case ChatPlan::Action::markUnread:
        return "mark_unread";
    case ChatPlan::Action::flag:
        return "flag";
    case ChatPlan::Action::unflag:
        return "unflag";
    }
    return "";
}

// Compares exactly, case included, and finds only values in allSources. A new source therefore
// needs an entry there as well as a name in toRaw.
template <> std::optional<ChatPlan::Source> fromRaw<ChatPlan::Source>(std::string_view raw) {
    for (const ChatPlan::Source source : ChatPlan::allSources) {
        if (toRaw(source) == raw) {
            return source;
        }
    }
    return std::nullopt;
}

template <> std::optional<ChatPlan::Action> fromRaw<ChatPlan::Action>(std::string_view raw) {
    for (const ChatPlan::Action action : ChatPlan::allActions) {
        if (toRaw(action) == raw) {
            return action;
        }
    }
    return std::nullopt;
}

} // namespace tolvex
