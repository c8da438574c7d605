// Keeps the shown list current after new mail at a cost that does not grow with the folder: the new
// messages' conversations are read and put at the top, and the rest of the list is kept as it is. Each
// operation gives false, having changed nothing, when the list must be rebuilt instead. Main thread,
// on the model's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

class AppModel;
struct MailboxPair;
struct StoredMessage;

struct NewMailMerge {
    // After a sync of the shown folder (or of an inbox while All inboxes is shown) that only added the
    // messages with these UIDs. Refused for another list, a search, a catch-up of many messages, a new
    // message that is not the latest of its conversation, or one that joins a listed conversation from
    // another tab. With `addedRows`, gives there the stored rows of the UIDs in their order when every
    // one of them is the latest of a conversation put at the top, and leaves it empty otherwise.
    static bool mergeAdded(AppModel& model, const std::string& account, const std::string& folder,
                           const std::vector<std::int64_t>& addedUIDs,
                           std::vector<StoredMessage>* addedRows = nullptr);
    // After the folder's newest bodies were stored: reads the first `count` listed rows again (their
    // snippets and downloaded mark), for the folder's list or All inboxes. Refused for another list or
    // when one of the rows is gone.
    static bool refreshFirstRows(AppModel& model, const std::string& account, const std::string& folder,
                                 std::size_t count);

    // Older mail goes at the bottom in the same way: the next `count` stored conversations after the
    // listed ones are read and appended, `listLimit` raised by as many. Refused for a list that is not
    // one of a folder's (or All inboxes') conversations.
    static bool appendStored(AppModel& model, std::size_t count);
    // After a page-back pass stored older messages: where the window of each of `pairs` reached down to
    // before the pass (`lowBefore`, in the order of the pairs) tells the rows just stored. Their
    // conversations already listed are read again and the list grows by up to `added` conversations at
    // the bottom. `listLimit` grows by `added` even when refused: when one of them belongs higher up in
    // the list, or the list is not one that can grow at the bottom.
    static bool appendFetched(AppModel& model, const std::vector<MailboxPair>& pairs,
                              const std::vector<std::optional<std::int64_t>>& lowBefore, std::int64_t added);
};

} // namespace tolvex
