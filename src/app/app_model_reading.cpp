// The state of the open message: its body, inline images, invitation, the other bodies and attachments
// of its conversation, and whether its remote images load by themselves.
#include "app/app_model.h"

#include "content/attachments.h"
#include "content/inline_images.h"
#include "net/network_ledger.h"
#include "platform/ascii_text.h"
#include "platform/async/on_executor.h"
#include "platform/cancellation_error.h"
#include "privacy/sender_verification.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"

namespace tolvex {

namespace {

// Fills the reader for the opened message. A worker fetches the body and reads its images and
// invitation into this struct; back on the loop, bodyLoadTask publishes them if the message is
// still open, decides about remote images, and then loads the other messages of the conversation
// one by one. The task holds the model weakly while it fetches and checks again after each fetch,
// since the selection may have moved on. The body kept in conversationBodies stays as it was
// fetched, while `body` may be replaced by a version rebuilt with remote images.
struct OpenedBody {
    StoredBody body;
    std::map<std::string, InlineImage> images;
    std::optional<CalendarInvite> invite;
};

// A fetched body still belongs to the open message while the single selected row is that message.
bool stillOpen(const AppModel& model, const StoredMessage& opened) {
    const std::set<std::int64_t>& selection = model.selection.get();
    const std::optional<std::int64_t> selected =
        selection.size() == 1 ? std::optional<std::int64_t>(*selection.begin()) : std::nullopt;
    return selected == opened.id;
}

// The model gets the first chance to absorb a lost connection, and a cancellation is passed over
// in silence; in both cases status and lastError stay as they were. Other failures set both.
// `failure` must not be null, because it is rethrown to learn its type.
void reportFailure(AppModel& model, const std::shared_ptr<AccountSyncer>& syncer,
                   const std::exception_ptr& failure) {
    if (model.absorbConnectionFailure(syncer, failure)) {
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return;
    } catch (const std::exception& error) {
        model.lastError = std::string(error.what());
    } catch (...) {
        model.lastError = std::string("The message could not be loaded.");
    }
    model.status = std::string("Error");
}

bool isCancellation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Keeps a host from matching the start of a longer one. For the host "abc", the text "//abc/x"
// goes on with '/' and counts, while "//abcd/x" goes on with 'd' and does not. The end of the text
// counts as an end too.
bool endsHostReference(std::string_view html, std::size_t position) {
    if (position >= html.size()) {
        return true;
    }
    const char next = html[position];
    return next == '/' || next == ':' || next == '"' || next == '\'' || next == ')' || next == '?' ||
           next == '#' || next == ' ' || next == '>' || next == '\n' || next == '\t' || next == '\r' ||
           next == '&' || next == ',';
}

// True when every reference to the host names it with https: (and there is one).
bool reachedOverHTTPS(const std::string& loweredHTML, const std::string& host) {
    const std::string needle = "//" + host;
    bool any = false;
    for (std::size_t at = loweredHTML.find(needle); at != std::string::npos;
         at = loweredHTML.find(needle, at + 1)) {
        if (!endsHostReference(loweredHTML, at + needle.size())) {
            continue;
        }
        // A reference without a scheme fails here just as "http:" does, and one such reference
        // settles the answer for the host. The comparison is case sensitive, so the caller passes
        // the page in lower case.
        const std::string_view before = std::string_view(loweredHTML).substr(0, at);
        if (!before.ends_with("https:")) {
            return false;
        }
        any = true;
    }
    return any;
}

} // namespace

Task<void> AppModel::bodyLoadTask(std::shared_ptr<AccountSyncer> syncer, StoredMessage opened,
                                  std::weak_ptr<AppModel> weak, std::vector<StoredMessage> thread) {
    // The body's parts are read on the worker too, so a large message never holds up the loop.
    auto fetchOpened = [syncer, mailbox = opened.mailbox, uid = opened.uid] {
        OpenedBody result{syncer->fetchBody(mailbox, uid), {}, {}};
        result.images = InlineImages::collect(result.body.raw);
        result.invite = CalendarInvite::findInMessage(result.body.raw);
        return result;
    };
    std::optional<OpenedBody> loaded;
    std::exception_ptr failure;
    try {
        loaded = co_await onExecutor(std::move(fetchOpened));
    } catch (...) {
        failure = std::current_exception();
    }
    // The model may have been destroyed during the fetch, so it is locked only now and the result
    // is dropped if it is gone.
    std::shared_ptr<AppModel> model = weak.lock();
    if (!model) {
        co_return;
    }
    if (failure) {
        reportFailure(*model, syncer, failure);
        // The failure has been reported whichever message is open now, but the reader's failed
        // mark belongs to this message and is not set for a cancelled load.
        if (stillOpen(*model, opened) && !isCancellation(failure)) {
            model->bodyFailed = true;
        }
        co_return;
    }
    if (!stillOpen(*model, opened)) {
        co_return;
    }
    const StoredBody fetched = std::move(loaded->body);
    // `body` must be set before decideImageState, which may call loadRemoteImages and so rebuild
    // it. `fetched` is kept apart so that the conversation stores the version from before that
    // rebuild, which forgetImageSender later puts back.
    model->body = fetched;
    model->inlineImages = std::move(loaded->images);
    model->invite = std::move(loaded->invite);
    model->decideImageState(opened, fetched);
    if (opened.id) {
        Task<void> storing = storeConversationBody(model, fetched, *opened.id);
        co_await storing;
    }
    // Without this the task would keep the model alive through the fetches that follow.
    model.reset();

    // The thread is walked from its last row to its first, skipping the opened message, which is
    // already stored.
    for (auto member = thread.rbegin(); member != thread.rend(); ++member) {
        if (member->id == opened.id) {
            continue;
        }
        if (isTaskCancelled()) {
            co_return;
        }
        // The syncer is looked up anew for each member, as the account may have lost it during an
        // earlier wait.
        std::shared_ptr<AccountSyncer> memberSyncer;
        if (const auto current = weak.lock()) {
            memberSyncer = current->accountSyncer(member->accountID);
        } else {
            co_return;
        }
        if (!memberSyncer || !member->id) {
            continue;
        }
        auto fetchMember = [memberSyncer, mailbox = member->mailbox, uid = member->uid] {
            return memberSyncer->fetchBody(mailbox, uid);
        };
        std::optional<StoredBody> memberBody;
        try {
            memberBody = co_await onExecutor(std::move(fetchMember));
        } catch (...) {
            failure = std::current_exception();
        }
        model = weak.lock();
        if (!model) {
            co_return;
        }
        if (failure) {
            // One failed member ends the loading of the rest; the bodies stored so far stay.
            reportFailure(*model, memberSyncer, failure);
            co_return;
        }
        if (!stillOpen(*model, opened)) {
            co_return;
        }
        Task<void> storing = storeConversationBody(model, std::move(*memberBody), *member->id);
        co_await storing;
        model.reset();
    }
    Task<void> showing = showRowsChange(weak, std::move(thread));
    co_await showing;
}

Task<void> AppModel::storeConversationBody(std::shared_ptr<AppModel> model, StoredBody body,
                                           std::int64_t rowID) {
    model->conversationBodies.mutate(
        [&](std::map<std::int64_t, StoredBody>& bodies) { bodies.insert_or_assign(rowID, body); });
    // The raw text can be moved out because the map above received its own copy of the body.
    auto extract = [raw = std::move(body.raw)] { return Attachments::extract(raw); };
    std::vector<MailAttachment> found = co_await onExecutor(std::move(extract));
    // Opening another selection empties conversationBodies, so a missing entry means that these
    // attachments belong to a conversation no longer shown.
    if (!model->conversationBodies->contains(rowID)) {
        co_return;
    }
    model->attachments.mutate([&](std::map<std::int64_t, std::vector<MailAttachment>>& lists) {
        lists.insert_or_assign(rowID, std::move(found));
    });
}

// Settles what happens to blocked remote images. A listed sender who is verified gets
// loadedForSender; a listed one who is not gets senderNotVerified and nothing is loaded. An
// unlisted sender needs both the loadVerifiedImages setting and verification to get
// loadedVerified. In the remaining cases the state is left alone. A failed lookup counts as
// unlisted.
void AppModel::decideImageState(const StoredMessage& opened, const StoredBody& fetched) {
    if (fetched.remoteBlocked == 0) {
        return;
    }
    bool onList = false;
    if (const std::shared_ptr<MailStore> handle = store.get()) {
        try {
            onList = handle->isImageSender(opened.fromAddress);
        } catch (const std::exception&) {
            onList = false;
        }
    }
    if (!onList && !loadVerifiedImages.get()) {
        return;
    }
    std::string receivingServer;
    if (const std::shared_ptr<AccountSyncer> syncer = accountSyncer(opened.accountID)) {
        receivingServer = syncer->receivingServer();
    }
    if (receivingServer.empty()) {
        receivingServer = receivingServerIdentifier(opened.accountID).value_or(std::string());
    }
    const bool verified = SenderVerification::isVerified(fetched.raw, opened.fromAddress, receivingServer);
    std::optional<ImageState> decided;
    if (onList) {
        decided = verified ? ImageState::loadedForSender : ImageState::senderNotVerified;
    } else if (verified) {
        decided = ImageState::loadedVerified;
    }
    if (!decided) {
        return;
    }
    if (*decided != ImageState::senderNotVerified) {
        loadRemoteImages();
    }
    imageState = *decided;
}

void AppModel::loadRemoteImages() {
    // `shown` refers into `body`, so the new body is assigned last, after the final use of the old
    // one. The hosts are therefore in the ledger before the rebuilt body is published. A failed
    // rebuild leaves both untouched.
    const std::optional<StoredBody>& shown = body.get();
    if (!shown) {
        return;
    }
    const MailHTMLPipeline pipeline = MailHTMLPipeline::standard();
    StoredBody rebuilt;
    try {
        rebuilt = AccountSyncer::makeStoredBody(shown->raw, shown->messageRowID, pipeline, true);
    } catch (const std::exception&) {
        return;
    }
    const std::string html = rebuilt.html.value_or(std::string());
    const std::vector<std::string> hosts = pipeline.remoteHosts(html);
    if (const std::shared_ptr<NetworkLedger> writer = ledger.get()) {
        const std::optional<StoredMessage> selected = selectedMessage();
        const std::optional<std::string> account =
            selected ? std::optional<std::string>(selected->accountID) : std::nullopt;
        const std::string detail =
            "Images in \"" + (selected ? selected->subject : std::string("a message")) + "\"";
        const std::string loweredHTML = lowercasedASCII(html);
        for (const std::string& host : hosts) {
            writer->record(NetworkLedger::Kind::remoteContent, host, std::nullopt,
                           reachedOverHTTPS(loweredHTML, host), account, detail);
        }
    }
    body = std::move(rebuilt);
}

} // namespace tolvex
