// What a folder report changes on screen, and which new messages are announced.
#include "app/ports/mail_notifier.h"
#include "app/scripted_account.h"
#include "store/mail_store.h"

#include <gtest/gtest.h>

#include <functional>

namespace tolvex::test {
namespace {

using Report = AccountSyncer::FolderReport;

// One call to the notifier reduced to plain values, so a test can compare it after the messages
// themselves are gone.
struct Posted {
    std::vector<std::int64_t> rows;
    std::set<std::int64_t> codes;
    std::optional<std::string> label;
};

// Keeps one entry per call, in call order. The size of posted is therefore the number of
// announcements, and an empty vector means the notifier was not called.
struct RecordingNotifier final : MailNotifier {
    void notifyNewMail(const std::vector<StoredMessage>& messages, const std::set<std::int64_t>& codes,
                       const std::optional<std::string>& label) override {
        Posted made;
        for (const StoredMessage& message : messages) {
            // The row id is optional, so a message without one is recorded as 0 and fails a
            // comparison with real ids instead of throwing here.
            made.rows.push_back(message.id.value_or(0));
        }
        made.codes = codes;
        made.label = label;
        posted.push_back(made);
    }
    std::vector<Posted> posted;
};

// Counts back from the real clock, so an age stays the same whenever the test runs: minutesAgo(60
// * 24 * 5) is five days ago. The cast drops any part finer than a microsecond.
Timestamp minutesAgo(int minutes) {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now() -
                                                                   std::chrono::minutes(minutes));
}

// One connected account, or two, with a notifier that records and a syncer that is scripted. Tests
// write rows straight into the store and then hand the model a report about them, as a sync would.
struct NewMailFixture : AccountsFixture {
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    AccountConfig config = account("ann@example.org");
    std::shared_ptr<AccountRuntime> runtime;
    std::shared_ptr<ScriptedSyncer> syncer;

    explicit NewMailFixture(int accountCount = 1) {
        // The notifier is part of the environment a model is made from, so the base fixture's
        // model is replaced by one made from a changed copy. This comes before the store is opened
        // and accounts are added, which then happen on the new model.
        AppModel::Environment environment = model->environment();
        environment.notifier = notifier;
        model = AppModel::make(environment);
        runToEnd(loop, AppModel::openStore(model));
        addAccount(config);
        if (accountCount > 1) {
            addAccount(account("bob@example.org"));
        }
        runtime = connect(config);
        // Looked up after connect, so that it is the syncer the runtime under test works with and
        // its recorded calls are those of this account.
        syncer = connector->syncer(config.email);
        // Start with no folder on screen. A test that needs a list selects one itself, after
        // storing the rows it wants there.
        model->selectedFolder = std::nullopt;
    }

    // Stores an unread inbox message and gives its row id.
    std::int64_t store(std::int64_t uid, std::string subject, std::string from, Timestamp date,
                       MailCategory category = MailCategory::primary, bool seen = false) {
        StoredMessage message;
        message.accountID = config.email;
        message.mailbox = "INBOX";
        message.uid = uid;
        message.messageID = "<" + std::to_string(uid) + "@example.net>";
        message.subject = std::move(subject);
        message.fromAddress = std::move(from);
        message.date = date;
        message.category = category;
        message.seen = seen;
        model->store.get()->saveMessages({message});
        // The id is read back from the store by UID, because the local message was never given
        // one. A row that was not saved has no value to dereference, so callers must use a UID
        // that the save accepts.
        return *model->store.get()->fetchMessageByUID(config.email, "INBOX", uid)->id;
    }

    // Builds an inbox report whose count matches its UID list, repeats included: {2, 1, 3, 2}
    // gives added = 4. The flag, deletion and reset fields keep their defaults, so a test sets
    // just the one it is about.
    Report added(std::vector<std::int64_t> uids, bool initial = false) const {
        Report made;
        made.folder = "INBOX";
        made.added = static_cast<std::int64_t>(uids.size());
        made.addedUIDs = std::move(uids);
        made.isInitial = initial;
        return made;
    }

    void handle(const Report& report) {
        model->handleNewMail(report, runtime, "INBOX");
        // The model may finish its work in tasks on the loop. Running the loop until idle lets the
        // expectations after this call see the final status, counts, list and announcements.
        loop.runUntilIdle();
    }
};

TEST(NewMail, TheListIsRebuiltOnlyWhenItCanShowTheFolder) {
    const std::string account = "ann@example.org";
    struct Case {
        std::optional<FolderRef> selected;
        bool searching;
        bool rebuilt;
    };
    // Folder names are compared exactly, so "Inbox" does not match "INBOX", and the same name in
    // another account does not match either. The waiting list appears twice: it ignores the inbox
    // on its own, but is rebuilt while a search is on.
    const std::vector<Case> cases = {
        {FolderRef::folder(account, "INBOX"), false, true},
        {FolderRef::folder(account, "Inbox"), false, false},
        {FolderRef::folder("bob@example.org", "INBOX"), false, false},
        {FolderRef::allInboxes(), false, true},
        {FolderRef::flagged(), false, true},
        {FolderRef::toReply(), false, true},
        {FolderRef::waiting(), false, false},
        {std::nullopt, false, false},
        {FolderRef::waiting(), true, true},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(AppModel::listShowsFolder(testCase.selected, testCase.searching, account, "INBOX"),
                  testCase.rebuilt);
    }
}

TEST(NewMail, AReportRecountsPrefetchesThirtyBodiesAndSaysHowManyAreNew) {
    NewMailFixture fixture;
    fixture.store(1, "Lunch", "bob@example.net", minutesAgo(1));
    fixture.model->selectedFolder = FolderRef::folder(fixture.config.email, "INBOX");
    fixture.model->status = "before";
    // Created after the selection and just before the report, so that changes made during set-up
    // are not counted.
    NotificationCount unread(fixture.model->unread);
    // The report names no UIDs although the store already holds an unread row. The unread count of
    // 1 and the listed message therefore come from the store, while the status, which speaks of
    // added messages, keeps its old text.
    fixture.handle(fixture.added({}));
    EXPECT_GE(unread.count, 1);
    EXPECT_EQ(fixture.model->unread->at(FolderRef::folder(fixture.config.email, "INBOX")), 1);
    EXPECT_EQ(fixture.model->status.get(), "before");
    EXPECT_EQ(fixture.syncer->count("prefetch INBOX 30 1000000"), 1u);
    EXPECT_EQ(fixture.model->messages->size(), 1u);

    fixture.handle(fixture.added({1}));
    EXPECT_EQ(fixture.model->status.get(), "1 new for ann@example.org");
    // The count is cumulative: one prefetch for the empty report and one more for this one, so
    // each report asked for exactly one.
    EXPECT_EQ(fixture.syncer->count("prefetch INBOX 30 1000000"), 2u);
}

// The status counts the unread among the newly stored messages, once each, as the unread counts do:
// a first sync that stores 200 of which 100 were read says 100.
TEST(NewMail, TheStatusCountsTheUnreadAmongTheAddedMessages) {
    struct Case {
        int unread;
        int read;
        bool initial;
        std::string status;
    };
    // In the third case three messages are added but two are read, so the status says 1. With no
    // unread message the old status stays, whether or not it is a first sync.
    const std::vector<Case> cases = {
        {5, 0, false, "5 new for ann@example.org"},
        {100, 100, true, "100 new for ann@example.org"},
        {1, 2, false, "1 new for ann@example.org"},
        {0, 3, false, "before"},
        {0, 200, true, "before"},
    };
    for (const Case& testCase : cases) {
        // A new fixture for each case, since UIDs start at 1 again and the unread count must not
        // include rows of the case before.
        NewMailFixture fixture;
        fixture.model->selectedFolder = FolderRef::folder(fixture.config.email, "INBOX");
        fixture.model->status = "before";
        std::vector<std::int64_t> uids;
        for (int index = 0; index < testCase.unread + testCase.read; ++index) {
            const std::int64_t uid = index + 1;
            // The unread messages come first: with 1 unread and 2 read, UID 1 is unread and UIDs 2
            // and 3 are seen. At five days old they are older than the four-day-old message that
            // another test shows is not announced, so the status cannot depend on what is
            // announced.
            fixture.store(uid, "Note " + std::to_string(uid), "bob@example.net", minutesAgo(60 * 24 * 5),
                          MailCategory::primary, index >= testCase.unread);
            uids.push_back(uid);
        }
        fixture.handle(fixture.added(uids, testCase.initial));
        EXPECT_EQ(fixture.model->status.get(), testCase.status)
            << testCase.unread << " unread, " << testCase.read << " read";
        EXPECT_EQ(fixture.model->unread->at(FolderRef::folder(fixture.config.email, "INBOX")),
                  testCase.unread);
    }
}

// A sync that wrote nothing, as when the server tells of a read mark sent from here, leaves the list as
// it is; one that wrote rows rebuilds it. A row changed behind the list shows which.
TEST(NewMail, OnlyAReportOfWrittenRowsRebuildsTheList) {
    NewMailFixture fixture;
    const std::int64_t lunch = fixture.store(1, "Lunch", "bob@example.net", minutesAgo(1));
    // Selected after the row is stored, so the list already holds it with its old snippet. The
    // first case needs this: it expects one row although its report must not rebuild anything.
    fixture.model->selectedFolder = FolderRef::folder(fixture.config.email, "INBOX");
    struct Case {
        const char* name;
        std::function<void(Report&)> change;
        bool rebuilt;
    };
    // Each case changes a single field of an otherwise empty report, so a rebuild can be traced to
    // that field alone.
    const Case cases[] = {
        {"nothing written", [](Report&) {}, false},
        {"a flag changed", [](Report& report) { report.flagChanges = 1; }, true},
        {"a message deleted", [](Report& report) { report.deleted = 1; }, true},
        {"rows re-filed by the tabs", [](Report& report) { report.retabbed = 1; }, true},
        {"the first sync", [](Report& report) { report.isInitial = true; }, true},
        {"the folder renumbered", [](Report& report) { report.wasReset = true; }, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The text differs for each case. With a shared text, a rebuild in one case would make the
        // comparison in the next one true without a new rebuild.
        const std::string behind = std::string("changed behind the list: ") + testCase.name;
        // Written to the store without telling the model, so the list shows this snippet only if
        // it reads the row again.
        fixture.model->store.get()->setSnippet(lunch, behind);
        Report report = fixture.added({});
        testCase.change(report);
        fixture.handle(report);
        ASSERT_EQ(fixture.model->messages->size(), 1u);
        EXPECT_EQ(fixture.model->messages->front().snippet == behind, testCase.rebuilt);
    }
}

// The count after each report is the store's whole answer, whatever else was written since the last
// one: a dismissal made elsewhere, a reply sent, a question that joins a conversation.
TEST(NewMail, EachReportLeavesTheToReplyCountOfTheWholeStore) {
    NewMailFixture fixture;
    // Reads the model's current count at each call, so the same lambda serves after every report.
    const auto toReply = [&] { return fixture.model->unread->at(FolderRef::toReply()); };
    fixture.store(1, "Can you send the figures?", "bob@example.net", minutesAgo(30));
    fixture.handle(fixture.added({1}));
    EXPECT_EQ(toReply(), 1);

    fixture.store(2, "Lunch on Friday?", "cy@example.net", minutesAgo(20));
    fixture.handle(fixture.added({2}));
    EXPECT_EQ(toReply(), 2);

    const std::shared_ptr<MailStore> store = fixture.model->store.get();
    const StoredMessage first = *store->fetchMessageByUID(fixture.config.email, "INBOX", 1);
    // Nothing tells the model of this write. A count kept by adding each report's messages to the
    // last total would stay at 2; recounting the store gives 2 - 1 + 0 = 1, as the new message
    // asks nothing.
    store->dismissReply(first.accountID, *first.threadID, *first.id);
    fixture.store(3, "Notes from the meeting", "dee@example.net", minutesAgo(10));
    fixture.handle(fixture.added({3}));
    EXPECT_EQ(toReply(), 1);

    StoredMessage reply;
    reply.accountID = fixture.config.email;
    reply.mailbox = "Sent";
    reply.uid = 1;
    reply.messageID = "<reply@example.org>";
    // This is the ID that the fixture's store() gave UID 2, so the reply joins the lunch
    // conversation and answers its question, which takes the count from 1 to 0.
    reply.inReplyTo = "<2@example.net>";
    reply.subject = "Re: Lunch on Friday?";
    reply.fromAddress = fixture.config.email;
    reply.date = minutesAgo(5);
    reply.seen = true;
    store->saveMessages({reply});
    Report sent = fixture.added({1});
    sent.folder = "Sent";
    // Called directly because handle() always passes INBOX, and this report is about the Sent
    // folder.
    fixture.model->handleNewMail(sent, fixture.runtime, "Sent");
    fixture.loop.runUntilIdle();
    EXPECT_EQ(toReply(), 0);

    // A question of someone else after the reply puts the conversation back.
    StoredMessage again;
    again.accountID = fixture.config.email;
    again.mailbox = "INBOX";
    again.uid = 4;
    again.messageID = "<4@example.net>";
    again.inReplyTo = "<reply@example.org>";
    again.subject = "Re: Lunch on Friday?";
    again.fromAddress = "cy@example.net";
    again.snippet = "Which place do you want?";
    again.date = minutesAgo(1);
    store->saveMessages({again});
    fixture.handle(fixture.added({4}));
    EXPECT_EQ(toReply(), 1);
}

TEST(NewMail, AnnouncedMailComesFirstAndSignInMailWithACodeIsAddedOnce) {
    NewMailFixture fixture;
    const std::int64_t lunch = fixture.store(1, "Lunch on Friday?", "bob@example.net", minutesAgo(2));
    // Filed under updates rather than primary, and a minute newer than the lunch mail. It is still
    // expected after it, which shows that the order is not by date alone.
    const std::int64_t code = fixture.store(2, "Your verification code", "noreply@service.example",
                                            minutesAgo(1), MailCategory::updates);
    fixture.store(3, "Note to self", "ann@example.org", minutesAgo(1));
    const std::int64_t old = fixture.store(4, "Old news", "carol@example.net", minutesAgo(60 * 24 * 4));
    // Just UID 2 has a body with a code in it, so the set of codes must end up with that one row.
    fixture.syncer->setBody([](const std::string&, std::int64_t uid) {
        StoredBody body;
        body.text = uid == 2 ? "Your verification code is 662901." : "See you at noon.";
        return body;
    });
    fixture.handle(fixture.added({1, 2, 3, 4}));
    ASSERT_EQ(fixture.notifier->posted.size(), 1u);
    // Of four reported messages two are left: the note from the account's own address and the
    // four-day-old one are dropped. The code mail is listed once, and codes holds its row id, not
    // the digits.
    EXPECT_EQ(fixture.notifier->posted[0].rows, (std::vector<std::int64_t>{lunch, code}));
    EXPECT_EQ(fixture.notifier->posted[0].codes, std::set<std::int64_t>{code});
    EXPECT_EQ(fixture.notifier->posted[0].label, std::nullopt);
    (void)old;
}

// The announced rows follow the report: its order among equally new messages, a UID given twice twice,
// a UID with no row in the folder (or only in another folder) left out.
TEST(NewMail, AnnouncedRowsAreReadInTheReportsOrder) {
    NewMailFixture fixture;
    // One date for all the rows, so that sorting by age cannot decide the order and the report's
    // own order shows.
    const Timestamp date = minutesAgo(1);
    const std::int64_t first = fixture.store(1, "Lunch", "bob@example.net", date);
    const std::int64_t second = fixture.store(2, "Dinner", "cy@example.net", date);
    StoredMessage elsewhere;
    elsewhere.accountID = fixture.config.email;
    elsewhere.mailbox = "Archive";
    // UID 5 exists in Archive but not in INBOX. UIDs are counted per folder, so the inbox report
    // must not pick up this row.
    elsewhere.uid = 5;
    elsewhere.messageID = "<archived@example.net>";
    elsewhere.fromAddress = "dee@example.net";
    elsewhere.date = date;
    fixture.model->store.get()->saveMessages({elsewhere});
    // Read in order: 2 gives second, 5 is in another folder, 1 gives first, 2 gives second again,
    // and 9 has no row at all.
    fixture.handle(fixture.added({2, 5, 1, 2, 9}));
    ASSERT_EQ(fixture.notifier->posted.size(), 1u);
    EXPECT_EQ(fixture.notifier->posted[0].rows, (std::vector<std::int64_t>{second, first, second}));
}

// The announced rows are the store's whichever list takes the new mail: none, or the folder's or All
// inboxes', whose merge reads them; a write while the list takes them is seen.
TEST(NewMail, AnnouncedRowsAreTheStoresWhicheverListTakesTheNewMail) {
    const std::vector<std::optional<FolderRef>> lists = {
        std::nullopt, FolderRef::folder("ann@example.org", "INBOX"), FolderRef::allInboxes()};
    for (const std::optional<FolderRef>& list : lists) {
        for (const bool writeWhileListed : {false, true}) {
            NewMailFixture fixture;
            MailStore& store = *fixture.model->store.get();
            // The inbox needs a record with a sync time, or the model could treat the selected
            // folder as one still waiting for its first sync, which the assertion below rules out.
            // An existing record is kept and changed; if there is none, a blank one is filled in.
            StoredFolder inbox = store.fetchFolder(fixture.config.email, "INBOX").value_or(StoredFolder());
            inbox.accountID = fixture.config.email;
            inbox.name = "INBOX";
            inbox.role = "inbox";
            inbox.lastSyncedAt = currentTimestamp();
            store.saveFolders({inbox});
            store.updateFolder(inbox);
            fixture.model->selectedFolder = list;
            ASSERT_FALSE(fixture.model->folderAwaitingFirstSync.get());
            const std::int64_t lunch = fixture.store(1, "Lunch", "bob@example.net", minutesAgo(3));
            const std::int64_t dinner = fixture.store(2, "Dinner", "cy@example.net", minutesAgo(2));
            fixture.store(3, "Note to self", "ann@example.org", minutesAgo(1));
            // The callback runs at the moment the model has set its list, in the middle of
            // handling the report. Marking UID 1 as read there shows whether the announcement uses
            // the store's state after the list was taken or rows read earlier.
            const auto subscription = fixture.model->messages.observe([&](ObservationRegistrar::Phase phase) {
                if (writeWhileListed && phase == ObservationRegistrar::Phase::didSet) {
                    store.updateFlags(fixture.config.email, "INBOX", {{1, true, false, false}});
                }
            });
            fixture.handle(fixture.added({2, 1, 3, 2}));
            // The report {2, 1, 3, 2} gives dinner twice and then the older lunch, without the
            // account's own note. If the write happens, lunch is read by then and drops out. With
            // no list selected the messages are not set, the callback does not write, and lunch
            // stays.
            const std::vector<std::int64_t> expected = writeWhileListed && list
                                                           ? std::vector<std::int64_t>{dinner, dinner}
                                                           : std::vector<std::int64_t>{dinner, dinner, lunch};
            ASSERT_EQ(fixture.notifier->posted.size(), 1u);
            EXPECT_EQ(fixture.notifier->posted[0].rows, expected) << writeWhileListed;
        }
    }
}

TEST(NewMail, UnreadMailFromAnAliasOfTheAccountIsNotAnnounced) {
    NewMailFixture fixture;
    // Set on the runtime's own configuration, which is what handleNewMail is given. The alias is
    // in lower case and the sender below in mixed case, so the match must ignore case.
    fixture.runtime->config.aliases =
        std::vector<MailAddress>{MailAddress::make("Ann at work", "ann.lee@work.example")};
    fixture.store(1, "Sent from work", "Ann.Lee@Work.example", minutesAgo(2));
    const std::int64_t lunch = fixture.store(2, "Lunch", "bob@example.net", minutesAgo(1));
    fixture.handle(fixture.added({1, 2}));
    ASSERT_EQ(fixture.notifier->posted.size(), 1u);
    EXPECT_EQ(fixture.notifier->posted[0].rows, std::vector<std::int64_t>{lunch});
}

TEST(NewMail, NothingIsAnnouncedForAFirstSyncOrInTheTerminalClient) {
    for (const bool headless : {false, true}) {
        NewMailFixture fixture;
        fixture.store(1, "Lunch", "bob@example.net", minutesAgo(1));
        fixture.model->headless = headless;
        // Each round has one reason for silence: a first sync with a screen, then an ordinary
        // report in the headless client. Were both set at once, one of them could stop working
        // unnoticed.
        fixture.handle(fixture.added({1}, !headless));
        EXPECT_TRUE(fixture.notifier->posted.empty()) << headless;
    }
}

TEST(NewMail, WithTwoAccountsNotificationsCarryTheAccountLabel) {
    NewMailFixture fixture(2);
    fixture.store(1, "Lunch", "bob@example.net", minutesAgo(1));
    fixture.handle(fixture.added({1}));
    ASSERT_EQ(fixture.notifier->posted.size(), 1u);
    EXPECT_EQ(fixture.notifier->posted[0].label, "Ann");
}

TEST(NewMail, AfterAPrefetchTheInboxTeachesTheReceivingServersIdentifier) {
    NewMailFixture fixture;
    // Five messages from three domains, all stamped by the same receiving server, so the name they
    // share cannot be tied to one sender.
    const std::vector<std::string> senders = {"a@one.example", "b@two.example", "c@three.example",
                                              "d@one.example", "e@two.example"};
    for (std::size_t index = 0; index < senders.size(); ++index) {
        const std::int64_t row =
            fixture.store(static_cast<std::int64_t>(index + 1), "Hi", senders[index], minutesAgo(5));
        const std::string raw =
            "Authentication-Results: mx.example.net; dkim=pass\r\nFrom: " + senders[index] +
            "\r\nSubject: Hi\r\n\r\nHello\r\n";
        StoredBody body;
        // The body belongs to its message by row id, not by UID, hence the id returned by store().
        body.messageRowID = row;
        body.raw.assign(raw.begin(), raw.end());
        fixture.model->store.get()->saveBody(body);
    }
    // Makes the scripted prefetch answer 1. The report itself names no new UIDs, so the prefetch
    // result is what leads the model to look at the stored headers.
    fixture.syncer->setPrefetched(1);
    fixture.handle(fixture.added({}));
    EXPECT_EQ(fixture.model->receivingServerIdentifier(fixture.config.email), "mx.example.net");
    // The name has to reach the syncer as well as the model, so both are checked.
    EXPECT_EQ(fixture.syncer->receivingServer(), "mx.example.net");
}

TEST(NewMail, AccountLabelsNameTheProviderOrTheLocalPart) {
    NewMailFixture fixture;
    AccountConfig named = AccountsFixture::account("zoe@fastmail.com");
    named.displayName = "Zoe Work";
    // Two accounts share Gmail, so the provider name would not tell them apart and the local part
    // is used. Outlook occurs once and is enough by itself, a display name wins over both, and an
    // unknown address comes back unchanged.
    fixture.model->accounts = std::vector<AccountConfig>{AccountsFixture::account("ann.lee@gmail.com"),
                                                         AccountsFixture::account("bob@gmail.com"),
                                                         AccountsFixture::account("carl@outlook.com"), named};
    EXPECT_EQ(fixture.model->accountLabel("ann.lee@gmail.com"), "Ann.lee");
    EXPECT_EQ(fixture.model->accountLabel("carl@outlook.com"), "Outlook");
    EXPECT_EQ(fixture.model->accountLabel("zoe@fastmail.com"), "Zoe Work");
    EXPECT_EQ(fixture.model->accountLabel("nobody@example.org"), "nobody@example.org");
    // Only a space starts a new word: the letters after the dot and the apostrophe stay small, and
    // the double space is kept. The accented letter shows that case mapping goes beyond ASCII.
    EXPECT_EQ(AppModel::capitalized("john.doe o'BRIEN  éva"), "John.doe O'brien  Éva");
}

} // namespace
} // namespace tolvex::test
