// Local drafts in the model: new messages, replies and mailto links, saving, blank drafts, uploads and
// discarding, connected and offline.
#include "app/compose_fixture.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

// CRLF line ends and the blank line before the body make this a complete raw message, so it can be
// stored or put in a scripted folder as it stands. Expected values further down derive from it:
// the subject gives "Re: Lunch", the Message-ID turns up as inReplyTo, and the body line comes
// back quoted with "> ".
const std::string reply = "From: Ann <ann@example.org>\r\nTo: me@example.com\r\nSubject: Lunch\r\n"
                          "Message-ID: <lunch@example.org>\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\nShall we meet at noon?\r\n";

// A draft that cannot be loaded is recorded as a failure without stopping the test. The empty
// message returned then lets the caller's own comparisons run and fail, where dereferencing the
// empty optional would be undefined.
OutgoingMessage loaded(ComposeFixture& fixture, std::int64_t id) {
    const std::optional<AccountSyncer::LoadedDraft> draft =
        fixture.run(AppModel::loadDraft(fixture.model, id));
    EXPECT_TRUE(draft.has_value());
    return draft ? draft->message : OutgoingMessage{};
}

// Counts rows in the store and not entries in the model's list, so a check still means something
// when the list was not reloaded.
std::size_t storedDrafts(ComposeFixture& fixture, const std::string& email) {
    return fixture.store->fetchDrafts(email).size();
}

TEST(ComposeModelDrafts, ANewMessageStartsWithTheSignatureBlockFromTheAccountAddress) {
    struct Case {
        const char* name;
        std::optional<std::string> signature;
        std::string displayName;
        std::string text;
        std::optional<std::string> fromName;
    };
    // In the first case only the outer white space goes: "  Ann Example\nExample Ltd \n\n" keeps
    // its inner line break and follows "\n\n-- \n". A signature of nothing but white space gives
    // no separator at all, so the text stays empty just as it does with no signature saved.
    const std::vector<Case> cases = {
        {"trimmed signature", "  Ann Example\nExample Ltd \n\n", "Ann Example",
         "\n\n-- \nAnn Example\nExample Ltd", "Ann Example"},
        {"blank signature", " \n\t", "Ann Example", "", "Ann Example"},
        {"no signature, display name is the address", std::nullopt, "", "", std::nullopt},
    };
    for (const Case& testCase : cases) {
        // Each case needs its own store and model, because the list check at the end of the loop
        // expects exactly one draft.
        ComposeFixture fixture;
        fixture.connect(ComposeFixture::account("me@example.com", true, testCase.displayName));
        // Nothing is saved when the case has no signature, which keeps "never set" apart from "set
        // but blank".
        if (testCase.signature) {
            fixture.store->saveSignature("me@example.com", *testCase.signature);
        }
        const std::optional<std::int64_t> id =
            fixture.run(AppModel::createDraft(fixture.model, std::nullopt));
        // This has to be an ASSERT, since the id is dereferenced right after it.
        ASSERT_TRUE(id) << testCase.name;
        const OutgoingMessage message = loaded(fixture, *id);
        EXPECT_EQ(message.text, testCase.text) << testCase.name;
        EXPECT_EQ(message.from, MailAddress::make(testCase.fromName, "me@example.com")) << testCase.name;
        EXPECT_TRUE(message.to.empty() && message.subject.empty()) << testCase.name;
        // "(no subject)" exists only in the summary; the loaded message was just shown to have an
        // empty subject. The last field is the draft's note, which a new draft lacks.
        const std::vector<AppModel::DraftSummary> listed = {
            {*id, "me@example.com", "(no subject)", std::nullopt}};
        EXPECT_EQ(fixture.model->drafts.get(), listed) << testCase.name;
    }
}

TEST(ComposeModelDrafts, TheAccountComesFromTheSelectionTheFolderOrTheFirstAccount) {
    ComposeFixture fixture;
    // Without any account, all three ways of starting a message give an empty result, as there is
    // no address to write from.
    EXPECT_FALSE(fixture.run(AppModel::createDraft(fixture.model, std::nullopt)));
    EXPECT_FALSE(fixture.run(AppModel::draftFromMailto(fixture.model, "mailto:bo@example.org")));
    EXPECT_FALSE(fixture.run(AppModel::prefillMessage(fixture.model, std::nullopt)));

    fixture.connect(ComposeFixture::account("first@example.com"));
    fixture.connect(ComposeFixture::account("second@example.com"));
    // Yields an empty string both when no draft was made and when the draft has no known account,
    // so either failure shows up as a plain mismatch with the expected address.
    const auto accountOfNewDraft = [&] {
        const std::optional<std::int64_t> id =
            fixture.run(AppModel::createDraft(fixture.model, std::nullopt));
        return id ? fixture.model->draftAccountID(*id).value_or("") : "";
    };
    // All inboxes and flagged belong to no single account, so the choice falls to the account that
    // was added first.
    fixture.model->selectedFolder = FolderRef::allInboxes();
    EXPECT_EQ(accountOfNewDraft(), "first@example.com");
    fixture.model->selectedFolder = FolderRef::flagged();
    EXPECT_EQ(accountOfNewDraft(), "first@example.com");
    // A folder reference carries its account, and that outranks the order in which the accounts
    // were added.
    fixture.model->selectedFolder = FolderRef::folder("second@example.com", "INBOX");
    EXPECT_EQ(accountOfNewDraft(), "second@example.com");
    const StoredMessage selected = fixture.storeMessage("second@example.com", 4, reply);
    fixture.show(FolderRef::allInboxes());
    fixture.model->selection = {*selected.id};
    EXPECT_EQ(accountOfNewDraft(), "second@example.com");
}

TEST(ComposeModelDrafts, AReplyNeedsExactlyOneSelectedMessageAndReadsItsStoredBodyOffline) {
    ComposeFixture fixture;
    // Configured, not connected: the stored body is enough.
    fixture.configure(ComposeFixture::account("me@example.com"));
    const StoredMessage first = fixture.storeMessage("me@example.com", 1, reply);
    const StoredMessage second = fixture.storeMessage("me@example.com", 2, reply);
    fixture.show(FolderRef::folder("me@example.com", "INBOX"));

    // Two selected messages and then none are both refused quietly: no draft, no stored row and no
    // error for the user. A reply has to know which single message it answers.
    fixture.model->selection = {*first.id, *second.id};
    EXPECT_FALSE(fixture.run(AppModel::createDraft(fixture.model, ComposeFactory::Kind::reply)));
    fixture.model->selection = {};
    EXPECT_FALSE(fixture.run(AppModel::createDraft(fixture.model, ComposeFactory::Kind::forward)));
    EXPECT_EQ(storedDrafts(fixture, "me@example.com"), 0u);
    EXPECT_FALSE(fixture.model->lastError->has_value());

    fixture.model->selection = {*first.id};
    // The account has no connection here, so the quoted text can only come from the body that
    // storeMessage put in the store.
    const std::optional<std::int64_t> id =
        fixture.run(AppModel::createDraft(fixture.model, ComposeFactory::Kind::reply));
    ASSERT_TRUE(id);
    const OutgoingMessage message = loaded(fixture, *id);
    EXPECT_EQ(message.subject, "Re: Lunch");
    EXPECT_EQ(message.to, std::vector<MailAddress>{MailAddress::make("Ann", "ann@example.org")});
    EXPECT_EQ(message.inReplyTo, "<lunch@example.org>");
    EXPECT_NE(message.text.find("> Shall we meet at noon?"), std::string::npos) << message.text;

    // Prefilling builds the same kind of message but hands it back with its account and stores
    // nothing. The count below therefore stays at the one draft that createDraft made.
    const std::optional<AppModel::Prefilled> prefilled =
        fixture.run(AppModel::prefillMessage(fixture.model, ComposeFactory::Kind::replyAll));
    ASSERT_TRUE(prefilled);
    EXPECT_EQ(prefilled->accountID, "me@example.com");
    EXPECT_EQ(prefilled->message.subject, "Re: Lunch");
    EXPECT_EQ(storedDrafts(fixture, "me@example.com"), 1u);
}

TEST(ComposeModelDrafts, NewMessagesAndMailtoLinksOpenWhileTheAccountIsNotConnected) {
    ComposeFixture fixture;
    fixture.configure(ComposeFixture::account("me@example.com"));
    fixture.store->saveSignature("me@example.com", "Me");

    EXPECT_TRUE(fixture.run(AppModel::createDraft(fixture.model, std::nullopt)));
    // The link's values are percent-decoded, so "Two%20please" becomes "Two please", and the
    // signature block is added after the body: "Two please\n\n-- \nMe".
    const std::optional<std::int64_t> linked = fixture.run(
        AppModel::draftFromMailto(fixture.model, "mailto:bo@example.org?subject=Tickets&body=Two%20please"));
    ASSERT_TRUE(linked);
    const OutgoingMessage message = loaded(fixture, *linked);
    EXPECT_EQ(message.to, std::vector<MailAddress>{MailAddress::make(std::nullopt, "bo@example.org")});
    EXPECT_EQ(message.subject, "Tickets");
    EXPECT_EQ(message.text, "Two please\n\n-- \nMe");

    // A link with another scheme is turned down and leaves no draft behind, which the counts at
    // the end confirm.
    EXPECT_FALSE(fixture.run(AppModel::draftFromMailto(fixture.model, "https://example.org/")));
    const std::optional<AppModel::Prefilled> prefilled =
        fixture.run(AppModel::prefillMessage(fixture.model, std::nullopt));
    ASSERT_TRUE(prefilled);
    EXPECT_EQ(prefilled->message.text, "\n\n-- \nMe");
    // Two drafts are expected, one from createDraft and one from the mailto link. The refused link
    // and the prefilled message add none, and the model's list agrees with the store.
    EXPECT_EQ(storedDrafts(fixture, "me@example.com"), 2u);
    EXPECT_EQ(fixture.model->drafts->size(), 2u);
}

TEST(ComposeModelDrafts, SavingReplacesOnlyTheMessageAndADeletedDraftIsNotWrittenAgain) {
    ComposeFixture fixture;
    fixture.configure(ComposeFixture::account("me@example.com"));
    // The note, server folder and server UID are all filled in beforehand, so a save that rewrote
    // the whole record would lose them and fail the checks below.
    const DraftRecord stored = fixture.store->saveDraft(
        DraftRecord(std::nullopt, "me@example.com", composed("me@example.com", "Old").jsonPayload(),
                    std::string("Could not send after 5 attempts: busy"), std::string("Drafts"), 12));
    const std::int64_t id = *stored.id;

    const OutgoingMessage edited = composed("me@example.com", "New plans");
    EXPECT_TRUE(fixture.run(AppModel::saveDraftRecord(fixture.model, id, edited)));
    const DraftRecord saved = *fixture.store->fetchDraft(id);
    EXPECT_EQ(OutgoingMessage::fromJsonPayload(saved.payload), edited);
    EXPECT_EQ(saved.note, "Could not send after 5 attempts: busy");
    EXPECT_EQ(saved.serverFolder, "Drafts");
    EXPECT_EQ(saved.serverUID, 12);
    // The summary takes its subject from the new payload but keeps the old note, so the list must
    // have been refreshed by the save.
    const std::vector<AppModel::DraftSummary> listed = {
        {id, "me@example.com", "New plans", std::string("Could not send after 5 attempts: busy")}};
    EXPECT_EQ(fixture.model->drafts.get(), listed);

    // The row is removed directly in the store while the id and the edited text are still at hand.
    // Saving must then report false and insert nothing, or a deleted draft would come back; the
    // missing row is also not an error worth showing.
    fixture.store->deleteDraft(id);
    EXPECT_FALSE(fixture.run(AppModel::saveDraftRecord(fixture.model, id, edited)));
    EXPECT_EQ(storedDrafts(fixture, "me@example.com"), 0u);
    EXPECT_FALSE(fixture.model->lastError->has_value());
    EXPECT_FALSE(fixture.run(AppModel::loadDraft(fixture.model, id)));
}

TEST(ComposeModelDrafts, OnlyADraftWithoutContentOrServerCopyIsBlank) {
    ComposeFixture fixture;
    fixture.configure(ComposeFixture::account("me@example.com"));
    fixture.store->saveSignature("me@example.com", "Me");
    // A subject of one space and no recipients count as empty.
    OutgoingMessage signatureOnly = composed("me@example.com", " ", {});
    // The text matches the block built from the saved signature "Me", so nothing in it was typed
    // by the user.
    signatureOnly.text = "\n\n-- \nMe";
    const std::int64_t local = *fixture.store
                                    ->saveDraft(DraftRecord(std::nullopt, "me@example.com",
                                                            signatureOnly.jsonPayload(), std::nullopt))
                                    .id;
    // The payload is the same as in the first draft; only the server folder and UID differ. That
    // isolates the rule that a draft with a server copy is not blank, whatever it contains.
    const std::int64_t onServer =
        *fixture.store
             ->saveDraft(DraftRecord(std::nullopt, "me@example.com", signatureOnly.jsonPayload(),
                                     std::nullopt, std::string("Drafts"), 3))
             .id;
    EXPECT_TRUE(fixture.model->isBlankDraft(local, signatureOnly));
    EXPECT_FALSE(fixture.model->isBlankDraft(onServer, signatureOnly));
    // An empty subject is not enough: composed fills in a recipient when none is passed, and that
    // counts as content.
    EXPECT_FALSE(fixture.model->isBlankDraft(local, composed("me@example.com", "")));
    // The sum of two positive ids differs from both, so it names a draft that does not exist. An
    // unknown id is not blank either.
    EXPECT_FALSE(fixture.model->isBlankDraft(local + onServer, signatureOnly));
}

TEST(ComposeModelDrafts, DiscardingOfflineDeletesTheDraftAndQueuesTheRemovalOfItsServerCopy) {
    ComposeFixture fixture;
    fixture.configure(ComposeFixture::account("me@example.com"));
    const std::int64_t id = *fixture.store
                                 ->saveDraft(DraftRecord(std::nullopt, "me@example.com",
                                                         composed("me@example.com", "Gone").jsonPayload(),
                                                         std::nullopt, std::string("Drafts"), 12))
                                 .id;
    // The draft was written straight to the store, so the model has to reload before its list
    // holds it. Without this the later check for an empty list would pass even if discarding did
    // not touch the list.
    fixture.model->reloadDraftsAndScheduled();
    fixture.model->discardDraft(id);
    // Nothing is returned by discardDraft to wait for, so the loop is run until the work it
    // started has finished.
    fixture.loop.runUntilIdle();

    EXPECT_FALSE(fixture.store->fetchDraft(id));
    EXPECT_TRUE(fixture.model->drafts->empty());
    // With no connection the server copy cannot be removed now. The removal is kept as an expunge
    // of UID 12 in Drafts, taken from the draft's link before its row went away.
    const std::vector<PendingChange> queued = fixture.store->fetchPendingChanges("me@example.com");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].kind, PendingChange::Kind::expunge);
    EXPECT_EQ(queued[0].mailbox, "Drafts");
    EXPECT_EQ(queued[0].uids(), std::vector<std::int64_t>{12});
    EXPECT_FALSE(fixture.model->lastError->has_value());
}

TEST(ComposeModelDrafts, UploadsLinkTheServerCopyAndAFailedOneKeepsTheDraftHere) {
    ComposeFixture fixture;
    const ComposeAccount account = fixture.connect(ComposeFixture::account("me@example.com"));

    fixture.run(AppModel::saveDraft(fixture.model, composed("me@example.com", "Notes"), "me@example.com"));
    // The upload goes on after saveDraft has returned, so the status and the server link are only
    // settled once the loop is idle.
    fixture.loop.runUntilIdle();
    EXPECT_EQ(fixture.model->status.get(), "Saved as a draft");
    ASSERT_EQ(fixture.model->drafts->size(), 1u);
    const std::int64_t id = fixture.model->drafts->front().id;
    EXPECT_EQ(account.imap->calls("appendDraft"), std::vector<std::string>{"appendDraft Drafts"});
    EXPECT_EQ(fixture.store->fetchDraft(id)->serverFolder, "Drafts");
    EXPECT_EQ(account.imap->folder("Drafts").messages.size(), 1u);

    // Arms a single failure. The draft already has a server copy at this point, so this covers a
    // repeated upload that breaks off.
    account.imap->failNext("appendDraft", std::make_exception_ptr(std::runtime_error("connection lost")));
    fixture.model->uploadDraftToServer(id);
    fixture.loop.runUntilIdle();
    // A failed upload is reported in the status only. The error stays unset because the draft is
    // still stored locally and nothing was lost.
    EXPECT_EQ(fixture.model->status.get(), "Draft kept on this computer; could not save it to the server");
    EXPECT_FALSE(fixture.model->lastError->has_value());
    EXPECT_EQ(fixture.model->drafts->size(), 1u);

    // A second save makes a second draft.
    fixture.run(AppModel::saveDraft(fixture.model, composed("me@example.com", "Notes"), "me@example.com"));
    EXPECT_EQ(storedDrafts(fixture, "me@example.com"), 2u);
    // Not connected: nothing.
    fixture.run(AppModel::saveDraft(fixture.model, composed("me@example.com", "Notes"), "other@example.com"));
    EXPECT_EQ(storedDrafts(fixture, "other@example.com"), 0u);
}

TEST(ComposeModelDrafts, AServerDraftOpensAsOneLinkedLocalDraft) {
    ComposeFixture fixture;
    const ComposeAccount account = fixture.connect(ComposeFixture::account("me@example.com", true, "Me"));
    const StoredMessage inInbox = fixture.storeMessage("me@example.com", 1, reply);
    RemoteHeader header;
    header.messageID = "<draft@example.com>";
    header.subject = "Half written";
    header.fromAddress = "me@example.com";
    header.date = currentTimestamp();
    account.imap->addMessage("Drafts", header, Bytes(reply.begin(), reply.end()));
    // The message exists only on the scripted server until this sync copies it into the store,
    // where the folder view can find it.
    account.syncer->sync("Drafts");

    fixture.show(FolderRef::folder("me@example.com", "INBOX"));
    fixture.model->selection = {*inInbox.id};
    EXPECT_FALSE(fixture.model->selectionIsDraft());
    // A selected message outside Drafts cannot be opened for editing, so there is no id and no
    // local draft is made.
    EXPECT_FALSE(fixture.run(AppModel::editOpenDraft(fixture.model)));

    fixture.show(FolderRef::folder("me@example.com", "Drafts"));
    ASSERT_EQ(fixture.model->messages->size(), 1u);
    const StoredMessage inDrafts = fixture.model->messages->front();
    fixture.model->selection = {*inDrafts.id};
    EXPECT_TRUE(fixture.model->selectionIsDraft());
    const std::optional<std::int64_t> id = fixture.run(AppModel::editOpenDraft(fixture.model));
    ASSERT_TRUE(id);
    // Opening the same message again returns the same id. The link of folder and UID leads back to
    // the existing local draft, and the list below still holds one entry.
    EXPECT_EQ(fixture.run(AppModel::editOpenDraft(fixture.model)), id);
    const DraftRecord draft = *fixture.store->fetchDraft(*id);
    EXPECT_EQ(draft.serverFolder, "Drafts");
    EXPECT_EQ(draft.serverUID, inDrafts.uid);
    // The sender is the account's own name and address, although the bytes say Ann.
    EXPECT_EQ(loaded(fixture, *id).from, MailAddress::make("Me", "me@example.com"));
    EXPECT_EQ(fixture.model->drafts->size(), 1u);
}

} // namespace
} // namespace tolvex::test
