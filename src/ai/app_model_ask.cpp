// One question of the Ask AI conversation: routed by the AI, then either a proposed action on messages
// listed earlier or an answer from mail gathered on this computer.
#include "ai/ai_failure_text.h"
#include "ai/mail_ai.h"
#include "ai/question_gathering.h"
#include "app/app_model.h"
#include "platform/ascii_text.h"
#include "platform/async/current_task.h"
#include "platform/async/spawn.h"
#include "platform/cancellation_error.h"
#include "store/mail_store.h"

#include <algorithm>

namespace tolvex {

// Nothing happens for a blank question, while another question is running, or when there is no
// store. What the task needs is copied out of the model first, so later changes to the turns or
// accounts do not reach a running question.
void AppModel::askQuestion(const std::string& question, std::optional<std::string> accountID) {
    const std::string trimmed(trimmedASCII(question));
    if (trimmed.empty() || askBusy.get() || !store.get()) {
        return;
    }
    // Proposals and turns without an answer are left out. The new turn is pushed further down, so
    // the history does not hold the question being asked.
    std::vector<AskExchange> history;
    for (const AskTurn& turn : askTurns.get()) {
        if (!turn.proposal && turn.answer) {
            history.emplace_back(turn.question, *turn.answer);
        }
    }
    // The newest turn that shows messages decides what an action can refer to. A proposal already
    // done is passed over, so the search goes on to the list before it.
    std::vector<StoredMessage> listed;
    for (auto turn = askTurns->rbegin(); turn != askTurns->rend(); ++turn) {
        if (!turn->sources.empty() &&
            !(turn->proposal && turn->proposal->state == AskTurn::Proposal::State::done)) {
            listed = turn->sources;
            break;
        }
    }
    AskTurn turn;
    turn.id = newOfferID();
    turn.question = trimmed;
    turn.working = "Reading your question\u2026";
    // Copied before the turn is moved into the list. The task finds its turn again by this id, not
    // by a position or pointer that changes to the list could spoil.
    const std::string turnID = turn.id;
    askTurns.mutate([&](std::vector<AskTurn>& turns) { turns.push_back(std::move(turn)); });
    askBusy = true;
    std::vector<std::string> asked;
    if (accountID) {
        asked.push_back(*accountID);
    } else {
        for (const AccountConfig& account : accounts.get()) {
            asked.push_back(account.email);
        }
    }
    // The task gets a weak reference to the model and locks it where needed, but it shares
    // ownership of the store, so the store stays valid while mail is gathered.
    askTask = spawn(loop(), askTurnTask(weak_from_this(), turnID, trimmed, std::move(history),
                                        std::move(listed), store.get(), std::move(asked)));
}

// Asks the AI for a plan, then either attaches a proposal to the turn or gathers mail and asks for
// an answer. Failures of both paths are handled once, after the try block, where the turn also
// leaves its working state. When the model is gone there is no turn left to update, so the task
// just ends.
Task<void> AppModel::askTurnTask(std::weak_ptr<AppModel> weak, std::string turnID, std::string question,
                                 std::vector<AskExchange> history, std::vector<StoredMessage> listed,
                                 std::shared_ptr<MailStore> store, std::vector<std::string> accounts) {
    if (!weak.lock()) {
        co_return;
    }
    std::optional<std::string> failure;
    try {
        Task<std::shared_ptr<const AIProvider>> making = weak.lock()->aiProvider();
        const std::shared_ptr<const AIProvider> provider = co_await making;
        const MailAI ai(provider);
        // One line per listed message, in the same order, because the plan names its targets by
        // their position in this list.
        std::vector<std::string> lines;
        for (const StoredMessage& message : listed) {
            lines.push_back((message.fromName.empty() ? message.fromAddress : message.fromName) + ": " +
                            message.subject);
        }
        std::optional<std::string> earlier;
        if (!history.empty()) {
            earlier = history.back().first;
        }
        Task<ChatPlan> routing = ai.route(question, earlier, std::move(lines));
        const ChatPlan plan = co_await routing;
        // The question may have been cancelled during the wait, so this is checked before the turn
        // is touched.
        if (isTaskCancelled()) {
            throw CancellationError();
        }
        const std::shared_ptr<AppModel> model = weak.lock();
        if (!model) {
            co_return;
        }
        if (plan.action) {
            std::vector<std::int64_t> ids;
            std::vector<StoredMessage> targets;
            // An empty target list stands for all listed messages. Otherwise positions count from
            // 0: of three listed messages the second is position 1. A position outside the list
            // makes at() throw, which ends in the catch below.
            if (plan.targets.empty()) {
                targets = listed;
            } else {
                for (const int position : plan.targets) {
                    targets.push_back(listed.at(static_cast<std::size_t>(position)));
                }
            }
            for (const StoredMessage& target : targets) {
                if (target.id) {
                    ids.push_back(*target.id);
                }
            }
            // The listed copies may be old, so the rows are read again from the store. A failed
            // read counts as nothing found and leads to the answer that there is nothing to
            // change.
            std::vector<StoredMessage> current;
            try {
                current = store->fetchMessagesByID(ids);
            } catch (const std::exception&) {
                current.clear();
            }
            // Walks the targets rather than the fetched rows, which keeps the order of the
            // targets. Those without an id or without a row in the store are dropped.
            std::vector<StoredMessage> rows;
            for (const StoredMessage& target : targets) {
                const auto found =
                    std::find_if(current.begin(), current.end(),
                                 [&](const StoredMessage& row) { return row.id == target.id; });
                if (target.id && found != current.end()) {
                    rows.push_back(*found);
                }
            }
            const ChatPlan::Action action = *plan.action;
            model->updateTurn(turnID, [&](AskTurn& turn) {
                if (rows.empty()) {
                    turn.answer =
                        "Those messages are no longer where they were, so there is nothing to change.";
                } else {
                    // No message is changed here; the action is only recorded as pending. The
                    // fresh rows become the turn's sources, so a following question can refer to
                    // them as listed messages.
                    turn.sources = rows;
                    turn.proposal = AskTurn::Proposal{action, AskTurn::Proposal::State::pending};
                }
            });
        } else {
            const QuestionGathering gathering =
                model->gatherForQuestion(plan, accounts, *store, provider->onDevice(),
                                         [&](const std::string& label, const std::string& detail) {
                                             model->appendStep(turnID, label, detail);
                                         });
            if (gathering.mails.empty()) {
                model->answerNothingFound(turnID, plan.sources);
            } else {
                model->updateTurn(turnID, [](AskTurn& turn) { turn.working = "Writing the answer\u2026"; });
                std::vector<ChatMail> mails;
                for (const auto& [message, mail] : gathering.mails) {
                    mails.push_back(mail);
                }
                Task<MailAI::Answer> answering = ai.answerChat(question, std::move(mails), history);
                const MailAI::Answer answer = co_await answering;
                if (isTaskCancelled()) {
                    throw CancellationError();
                }
                const std::shared_ptr<AppModel> after = weak.lock();
                if (!after) {
                    co_return;
                }
                std::vector<StoredMessage> sources;
                // The mails were sent in the order of gathering.mails, so a cited position leads
                // straight back to its message: mark [2] is position 1, the second pair.
                for (const int position : answer.cited) {
                    sources.push_back(gathering.mails.at(static_cast<std::size_t>(position)).first);
                }
                const bool onDevice = provider->onDevice();
                after->updateTurn(turnID, [&](AskTurn& turn) {
                    // The answer is stored without marks because it goes along as history with
                    // later questions, where the same numbers would stand for other mails.
                    turn.answer = MailAI::stripCitations(answer.text);
                    turn.sources = sources;
                    turn.sent = static_cast<std::int64_t>(gathering.mails.size());
                    turn.destination = answer.destination;
                    turn.onDevice = onDevice;
                    // Leaving mails out counts as well as cutting text: with 20 gathered and 16
                    // sent, the turn is marked even if no mail was shortened.
                    turn.truncated = answer.truncated || gathering.mails.size() < gathering.gathered;
                });
            }
        }
    } catch (...) {
        // A cancellation arrives here too. The turn gets an error only when aiFailureText gives a
        // text.
        failure = aiFailureText(std::current_exception());
    }
    const std::shared_ptr<AppModel> model = weak.lock();
    if (!model) {
        co_return;
    }
    if (failure) {
        model->setTurnError(turnID, *failure);
    }
    // A task whose turn has been removed leaves the busy flag alone, because a newer question may
    // have set it by then.
    const bool present = std::any_of(model->askTurns->begin(), model->askTurns->end(),
                                     [&](const AskTurn& turn) { return turn.id == turnID; });
    if (present) {
        model->askBusy = false;
    }
    model->updateTurn(turnID, [](AskTurn& turn) { turn.working = std::nullopt; });
}

} // namespace tolvex
