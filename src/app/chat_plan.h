// The parts of an assistant plan that the model keeps in its Ask AI turns: the action an answer proposes
// and the kinds of mail a plan reads.
#pragma once

namespace tolvex {

struct ChatPlan {
    enum class Action { archive, trash, markRead, markUnread, flag, unflag };
    enum class Source { unread, toReply, flagged, waiting, recent, search };
};

} // namespace tolvex
