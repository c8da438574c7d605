// The Ask AI conversation's side that needs no AI: turns, proposals, the home screen's lists.
#include "app/app_model.h"
#include "platform/ascii_text.h"
#include "platform/async/on_executor.h"
#include "platform/async/spawn.h"
#include "store/mail_store.h"
#include "store/records/conversation.h"

#include <algorithm>
#include <chrono>

namespace tolvex {

namespace {

// Keeps the list of Ask AI turns and carries out the mail action a turn proposes. Changes to a
// turn go through a lookup by id, so an update for a turn that has since been cleared does
// nothing. A proposal leaves the pending state once, either confirmed or cancelled; confirming it
// sends the turn's source messages through the same queueing and undo path as actions on selected
// rows. The messages awaiting a reply are read from the store on an executor, and the greeting
// takes its name from the first account.
MailAction mailActionOf(ChatPlan::Action action) {
    switch (action) {
    case ChatPlan::Action::archive:
        return MailAction::archive();
    case ChatPlan::Action::trash:
        return MailAction::trash();
    case ChatPlan::Action::markRead:
        return MailAction::markRead(true);
    case ChatPlan::Action::markUnread:
        return MailAction::markRead(false);
    case ChatPlan::Action::flag:
        return MailAction::flag(true);
    case ChatPlan::Action::unflag:
        return MailAction::flag(false);
    }
    return MailAction::archive();
}

} // namespace

void AppModel::updateTurn(const std::string& turnID, const std::function<void(AskTurn&)>& change) {
    const auto& turns = askTurns.get();
    const auto found =
        std::find_if(turns.begin(), turns.end(), [&](const AskTurn& turn) { return turn.id == turnID; });
    if (found == turns.end()) {
        return;
    }
    // The search runs on a read-only view, so the position is carried over to the mutable list
    // that mutate hands out.
    const std::size_t index = static_cast<std::size_t>(found - turns.begin());
    askTurns.mutate([&](std::vector<AskTurn>& list) { change(list[index]); });
}

void AppModel::setTurnError(const std::string& turnID, const std::string& text) {
    updateTurn(turnID, [&](AskTurn& turn) { turn.error = text; });
}

void AppModel::appendStep(const std::string& turnID, const std::string& label, const std::string& detail) {
    updateTurn(turnID, [&](AskTurn& turn) {
        // The step gets an id of its own from the generator that also serves undo offers.
        turn.steps.push_back(AskTurn::Step{newOfferID(), label, detail});
    });
}

void AppModel::newConversation() {
    // The running task is cancelled before the turns are cleared. An update it might still make
    // finds no turn with its id and is ignored.
    askTask->cancel();
    askTurns = std::vector<AskTurn>{};
    askBusy = false;
}

void AppModel::confirmProposal(const std::string& turnID) {
    const auto& turns = askTurns.get();
    const auto found =
        std::find_if(turns.begin(), turns.end(), [&](const AskTurn& turn) { return turn.id == turnID; });
    // Only a pending proposal goes further, so confirming twice queues the action once.
    if (found == turns.end() || !found->proposal ||
        found->proposal->state != AskTurn::Proposal::State::pending) {
        return;
    }
    // The action and the sources are copied first, because `found` points into the list that
    // updateTurn is about to change.
    const MailAction action = mailActionOf(found->proposal->action);
    const std::vector<StoredMessage> sources = found->sources;
    // Set before the work starts: done means the proposal was accepted, not that the changes have
    // been queued. It is set even if the turn has no sources.
    updateTurn(turnID, [](AskTurn& turn) { turn.proposal->state = AskTurn::Proposal::State::done; });
    if (sources.empty()) {
        return;
    }
    ActionRun run;
    run.undoWindow = undoWindowSeconds();
    // Here the messages themselves are counted, whereas an action on the selection counts rows.
    run.countedRows = sources.size();
    run.offerID = newOfferID();
    spawn(loop(), applyActionTask(shared_from_this(), groupByFolder(sources), action, std::move(run)));
}

void AppModel::cancelProposal(const std::string& turnID) {
    updateTurn(turnID, [](AskTurn& turn) {
        // A proposal already confirmed stays done.
        if (turn.proposal && turn.proposal->state == AskTurn::Proposal::State::pending) {
            turn.proposal->state = AskTurn::Proposal::State::cancelled;
        }
    });
}

Task<std::vector<StoredMessage>> AppModel::toReplyMessages(std::shared_ptr<AppModel> model,
                                                           std::size_t maximum) {
    const std::shared_ptr<MailStore> opened = model->store.get();
    if (!opened) {
        co_return std::vector<StoredMessage>{};
    }
    std::vector<MailboxPair> inboxes;
    for (const auto& [account, mailbox] : model->allInboxKeys()) {
        inboxes.push_back(MailboxPair{account, mailbox});
    }
    // 1,209,600 seconds are 14 days of 86,400 seconds. The cast brings the clock's value to the
    // precision of Timestamp.
    const Timestamp since = std::chrono::time_point_cast<Timestamp::duration>(
        std::chrono::system_clock::now() - std::chrono::seconds(1'209'600));
    // Everything the lambda needs is copied in, and the model's own addresses are read here,
    // before the work moves to the executor. The lambda itself never touches the model.
    auto read = [opened, inboxes, own = model->ownAddresses(), since, maximum] {
        std::vector<StoredMessage> rows;
        try {
            for (const Conversation& conversation : opened->fetchToReplyConversations(inboxes, own, since)) {
                // Tested before adding, so a maximum of 0 gives an empty list.
                if (rows.size() >= maximum) {
                    break;
                }
                rows.push_back(conversation.latest);
            }
        } catch (const std::exception&) {
            // A failed read gives no rows at all, rather than the part gathered so far.
            rows.clear();
        }
        return rows;
    };
    std::vector<StoredMessage> rows = co_await onExecutor(std::move(read));
    co_return rows;
}

// A display name equal to the address is no name to greet with, and neither is one that is empty
// or made of spaces.
std::optional<std::string> AppModel::greetingName() const {
    if (accounts->empty() || accounts->front().displayName == accounts->front().email) {
        return std::nullopt;
    }
    const std::string& name = accounts->front().displayName;
    std::size_t start = 0;
    while (start < name.size() && name[start] == ' ') {
        ++start;
    }
    if (start == name.size()) {
        return std::nullopt;
    }
    // Takes the first word: in "  Sam Hill" the start is 2 and the next space is at 5, so three
    // characters give "Sam". Without a further space the length is huge, and substr stops at the
    // end of the name.
    return name.substr(start, name.find(' ', start) - start);
}

} // namespace tolvex
