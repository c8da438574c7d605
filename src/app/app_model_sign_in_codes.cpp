// Copying the sign-in code of a login or verification mail, and bringing a message given by its row id
// into view in the inbox.
#include "app/app_model.h"
#include "app/ports/desktop.h"
#include "platform/async/on_executor.h"
#include "privacy/stored_body_text.h"
#include "store/mail_store.h"
#include "store/text/sign_in_mail.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tolvex {

namespace {

// An unknown row and a failed read both give nothing, so callers handle the two cases alike.
std::optional<StoredMessage> fetchVisibleMessage(MailStore& store, std::int64_t rowID) {
    try {
        std::vector<StoredMessage> found = store.fetchMessagesByID({rowID});
        if (found.empty()) {
            return std::nullopt;
        }
        return std::move(found.front());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string withoutWhiteSpace(const std::string& code) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(code);
    icu::UnicodeString kept;
    // Goes by whole code points: a character outside the basic plane takes two UTF-16 units, and
    // stepping by U16_LENGTH keeps such a pair together. "123 456" becomes "123456", and Unicode
    // spaces such as the no-break space are removed too.
    for (int32_t index = 0; index < text.length();) {
        const UChar32 character = text.char32At(index);
        index += U16_LENGTH(character);
        if (!u_isUWhiteSpace(character)) {
            kept.append(character);
        }
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

} // namespace

// Without a desktop it returns before the status is set, so "Code copied" appears only after the
// copy call was made.
void AppModel::putCodeOnClipboard(const std::string& code) {
    if (!environment().desktop) {
        return;
    }
    environment().desktop->copySecretToClipboard(withoutWhiteSpace(code));
    status = std::string("Code copied");
}

// Looks for the code in the stored body first and asks the server only when there is none. Every
// way of not finding a code ends silently, leaving clipboard and status unchanged.
Task<void> AppModel::copyCode(std::shared_ptr<AppModel> model, std::int64_t rowID) {
    try {
        Task<void> opening = openStore(model);
        co_await opening;
    } catch (const std::exception&) {
        // Copying works on whatever store there is; opening is retried by the next start.
    }
    const std::shared_ptr<MailStore> handle = model->store.get();
    if (!handle) {
        co_return;
    }
    const std::optional<StoredMessage> message = fetchVisibleMessage(*handle, rowID);
    if (!message) {
        co_return;
    }
    std::optional<StoredBody> body;
    try {
        body = handle->fetchBody(rowID);
    } catch (const std::exception&) {
        // A body that cannot be read is treated like one that was never stored, which leads to the
        // fetch from the server below.
        body = std::nullopt;
    }
    if (!body) {
        const std::shared_ptr<AccountSyncer> syncer = model->accountSyncer(message->accountID);
        if (!syncer) {
            co_return;
        }
        // Mailbox and uid are copied into the closure, so it does not refer to the message held by
        // this coroutine.
        auto fetch = [syncer, mailbox = message->mailbox, uid = message->uid] {
            return syncer->fetchBody(mailbox, uid);
        };
        try {
            StoredBody fetched = co_await onExecutor(std::move(fetch));
            body = std::move(fetched);
        } catch (const std::exception&) {
            co_return;
        }
    }
    const std::optional<std::string> code = extractSignInCode(*message, *body);
    if (code) {
        model->putCodeOnClipboard(*code);
    }
}

// Gives a code only when a message is selected and its body is loaded. It uses what is already
// open and never fetches, unlike copyCode.
std::optional<std::string> AppModel::signInCodeOfOpenMessage() const {
    const std::optional<StoredMessage> message = selectedMessage();
    const std::optional<StoredBody>& open = body.get();
    if (!message || !open) {
        return std::nullopt;
    }
    // Judged by subject and snippet first, so the body of an ordinary mail is not turned into text
    // just to look for a code.
    if (!SignInMail::isSignInMail(message->subject, message->snippet, "")) {
        return std::nullopt;
    }
    const std::string text = storedBodyText(*open);
    return SignInMail::extractCode(message->subject, text);
}

void AppModel::copyOpenMessageCode() {
    if (const std::optional<std::string> code = signInCodeOfOpenMessage()) {
        putCodeOnClipboard(*code);
    }
}

// Shows the inbox in any case once there is a store; a missing or unknown row only means that no
// message is selected.
void AppModel::revealMessage(std::optional<std::int64_t> rowID) {
    const std::shared_ptr<MailStore> handle = store.get();
    if (!handle) {
        return;
    }
    const std::optional<StoredMessage> message =
        rowID ? fetchVisibleMessage(*handle, *rowID) : std::optional<StoredMessage>();

    std::optional<FolderRef> folder = FolderRef::allInboxes();
    // With a single account its own inbox is shown instead of the combined one, provided the
    // account has a runtime and its inbox path is known. Otherwise the combined inbox chosen above
    // stands.
    if (message && accounts->size() < 2) {
        const auto runtime = runtimes->find(message->accountID);
        if (runtime != runtimes->end()) {
            if (const std::optional<std::string> inbox = runtime->second->inboxPath()) {
                folder = FolderRef::folder(message->accountID, *inbox);
            }
        }
    }
    // Folder and tab are set before the row is looked up, so the inbox is already chosen when
    // listedRowID is asked.
    selectedFolder = folder;
    inboxTab = std::nullopt;

    if (message) {
        // The id to select comes from listedRowID and need not be the one passed in. When it gives
        // none, the selection is not set here.
        if (const std::optional<std::int64_t> row = listedRowID(*message)) {
            selection = std::set<std::int64_t>{*row};
        }
    }
}

} // namespace tolvex
