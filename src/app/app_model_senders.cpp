// The From choices of a draft, moving a draft to another account, and the accounts' aliases.
#include "app/accounts/accounts_file.h"
#include "app/app_model.h"
#include "content/rich_text.h"
#include "platform/async/on_executor.h"
#include "sync/account_syncer.h"

#include <algorithm>
#include <exception>

namespace tolvex {

namespace {

void reportError(AppModel& model, const std::exception& error) {
    model.lastError = std::string(error.what());
    model.status = "Error";
}

// Empty text counts as blank too, because the search finds no other character in it.
bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

// The blocks a signature block adds after the text before it: its first line break only ends that text.
std::vector<RichText::Block> signatureBlocks(const std::string& block) {
    // Needed for the substr below as well: skipping one character of an empty view would throw
    // std::out_of_range.
    if (block.empty()) {
        return {};
    }
    return RichText::fromPlainText(std::string_view(block).substr(1)).blocks;
}

// Compares kind and text only, so a signature line still matches when the blocks differ in some
// other way.
bool sameLine(const RichText::Block& a, const RichText::Block& b) {
    return a.kind == b.kind && a.text() == b.text();
}

// Replaces the old signature's lines where they end the rich text, keeping all formatting before them;
// false when they do not end it.
bool replaceTrailingSignature(RichText& rich, const std::string& oldBlock, const std::string& newBlock) {
    const std::vector<RichText::Block> old = signatureBlocks(oldBlock);
    // The size check keeps the tail iterator inside the vector. With 5 blocks and a signature of
    // 2, the tail starts at index 3; with fewer blocks than the signature has, it would point
    // before the beginning.
    if (old.empty() || old.size() > rich.blocks.size()) {
        return false;
    }
    const auto tail = rich.blocks.end() - static_cast<std::ptrdiff_t>(old.size());
    if (!std::equal(old.begin(), old.end(), tail, sameLine)) {
        return false;
    }
    // Erasing invalidates tail, so the insert below asks for end() again. An empty new block gives
    // no replacement lines, and the old signature is then simply removed.
    rich.blocks.erase(tail, rich.blocks.end());
    const std::vector<RichText::Block> replacement = signatureBlocks(newBlock);
    rich.blocks.insert(rich.blocks.end(), replacement.begin(), replacement.end());
    return true;
}

// Tries the rich text first, because that keeps the formatting of the body. Only when there is
// none, or it does not end in the old signature, does it fall back to searching the plain text.
void swapSignature(OutgoingMessage& message, const std::string& oldBlock, const std::string& newBlock) {
    if (oldBlock == newBlock) {
        return;
    }
    if (message.rich && replaceTrailingSignature(*message.rich, oldBlock, newBlock)) {
        // Derived again from the changed rich text, so that both forms of the body carry the same
        // signature.
        message.text = message.rich->plainText();
        return;
    }
    // The plain text stands for the body from here on.
    message.rich = std::nullopt;
    if (!oldBlock.empty()) {
        // Replaces the first occurrence only. Text in which the old block is not found word for
        // word, for instance because the user edited the signature, stays as it is.
        if (const std::size_t found = message.text.find(oldBlock); found != std::string::npos) {
            message.text.replace(found, oldBlock.size(), newBlock);
        }
    } else if (!newBlock.empty() && isBlank(message.text)) {
        // Without an old signature there is no place to swap at, so the new one goes in only when
        // nothing has been written yet.
        message.text = newBlock;
    }
}

} // namespace

// Gives one choice for each own address of every account that has an SMTP server. Choices of one
// account share its email as accountID, which is how changeDraftSender tells a change of address
// from a change of account.
std::vector<AppModel::Sender> AppModel::senders() const {
    std::vector<Sender> choices;
    for (const AccountConfig& account : accounts.get()) {
        if (!account.smtp) {
            continue;
        }
        for (const MailAddress& address : account.ownAddresses()) {
            choices.push_back({account.email, address});
        }
    }
    return choices;
}

// Returns the message as it now stands, or nothing when the sender could not be changed. An
// account change needs both syncers connected; the order is signature, move, then save.
Task<std::optional<OutgoingMessage>> AppModel::changeDraftSender(std::shared_ptr<AppModel> model,
                                                                 std::int64_t draftID,
                                                                 OutgoingMessage message, Sender sender) {
    const std::optional<std::string> draftAccount = model->draftAccountID(draftID);
    if (!draftAccount) {
        co_return std::nullopt;
    }
    message.from = sender.address;
    // Another address of the same account: the draft stays where it is and keeps its signature, so
    // only the From address is saved.
    if (sender.accountID == *draftAccount) {
        const bool saved = co_await saveDraftRecord(model, draftID, message);
        (void)saved;
        co_return message;
    }

    const std::shared_ptr<AccountSyncer> oldSyncer = model->accountSyncer(*draftAccount);
    const std::shared_ptr<AccountSyncer> newSyncer = model->accountSyncer(sender.accountID);
    if (!oldSyncer || !newSyncer) {
        // Names the old account only when the new one is connected. With both offline, the new
        // account is the one reported.
        const std::string& offline = newSyncer ? *draftAccount : sender.accountID;
        model->lastError = offline + " is not connected yet. Try again in a moment.";
        co_return std::nullopt;
    }

    // Changes only this coroutine's own message, so if the move below fails, the caller gets
    // nothing back and the stored draft has not been given the new signature.
    swapSignature(message, ComposeFactory::signatureBlock(model->signatureOf(*draftAccount)),
                  ComposeFactory::signatureBlock(model->signatureOf(sender.accountID)));

    try {
        auto move = [oldSyncer, draftID, target = sender.accountID] {
            oldSyncer->moveDraftToAccount(draftID, target);
        };
        co_await onExecutor(std::move(move));
    } catch (const std::exception& error) {
        reportError(*model, error);
        co_return std::nullopt;
    }
    // Removes the old account's server copy now.
    model->startDelayedAccountTask(*draftAccount, 0, AccountWork::commitChanges);
    const bool saved = co_await saveDraftRecord(model, draftID, message);
    (void)saved;
    co_return message;
}

// Works on a copy of the account list and does nothing for an unknown email. Entries without an
// '@' are dropped, and if none remain the aliases are cleared to nullopt, not kept as an empty
// list.
void AppModel::setAliases(const std::string& text, const std::string& email) {
    std::vector<AccountConfig> list = accounts.get();
    const auto account = std::find_if(list.begin(), list.end(),
                                      [&](const AccountConfig& each) { return each.email == email; });
    if (account == list.end()) {
        return;
    }
    std::vector<MailAddress> aliases = MailAddress::parseList(text);
    std::erase_if(aliases,
                  [](const MailAddress& alias) { return alias.address.find('@') == std::string::npos; });
    account->aliases = aliases.empty() ? std::nullopt : std::optional(std::move(aliases));
    try {
        // Saved before the model's list is replaced, so a failed save leaves the accounts in
        // memory as they were.
        saveAccountList(list);
    } catch (const std::exception& error) {
        reportError(*this, error);
        return;
    }
    accounts = std::move(list);
}

} // namespace tolvex
