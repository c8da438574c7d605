// Read and flag marks and bodies stored for listed rows are written into the shown list: the list must be
// what a rebuild gives, and no rebuild may run for it.
#include "app/mailbox_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace tolvex::test {
namespace {

constexpr const char* alice = "alice@example.com";
constexpr const char* bob = "bob@example.net";

// Each test starts with a conversation spread over two folders, four single mails and a second
// account, so that both one inbox and all inboxes have something to list.
class ListMarksTest : public ::testing::Test, public MailboxFixture {
protected:
    void SetUp() override {
        FakeIMAPSession& server = addAccount(alice);
        // A conversation of three with its middle message unread, and a flagged unread copy of that one
        // in Archive, which the list's marks leave out.
        RemoteHeader first = mailHeader("trip1", "Trip", 50);
        first.seen = true;
        RemoteHeader middle = mailHeader("trip2", "Re: Trip", 40);
        // The reply headers are what join the messages into one conversation, including the copy
        // that lies in Archive.
        middle.inReplyTo = "<trip1@example.org>";
        middle.references = "<trip1@example.org>";
        RemoteHeader last = mailHeader("trip3", "Re: Trip", 30);
        last.seen = true;
        last.inReplyTo = "<trip2@example.org>";
        last.references = "<trip1@example.org> <trip2@example.org>";
        deliver(server, "INBOX", first);
        deliver(server, "INBOX", middle);
        deliver(server, "INBOX", last);
        RemoteHeader archived = mailHeader("trip-old", "Re: Trip", 45);
        archived.flagged = true;
        archived.inReplyTo = "<trip1@example.org>";
        archived.references = "<trip1@example.org>";
        deliver(server, "Archive", archived);
        for (int n = 1; n <= 4; ++n) {
            deliver(server, "INBOX",
                    mailHeader("m" + std::to_string(n), "Mail " + std::to_string(n), 100 + n));
        }
        sync(alice, "INBOX");
        sync(alice, "Archive");
        FakeIMAPSession& other = addAccount(bob);
        deliver(other, "INBOX", mailHeader("b1", "From Bob", 20));
        sync(bob, "INBOX");
    }

    // What the model shows, taken as one value: rows, conversation data, unread counts, tab
    // counts, downloaded bodies and selection. The defaulted comparison covers each member, so a
    // part the marks forgot to update makes the two snapshots differ. A new piece of list state is
    // compared only once it is added here and in shown().
    struct Shown {
        ListedMessages messages;
        std::map<std::int64_t, Conversation> conversations;
        std::map<FolderRef, std::int64_t> unread;
        std::map<MailCategory, std::int64_t> tabCounts;
        std::set<std::int64_t> downloaded;
        std::set<std::int64_t> selection;
        bool operator==(const Shown&) const = default;
    };
    Shown shown() const {
        return {model->messages.get(),  model->conversationInfo.get(), model->unread.get(),
                model->tabCounts.get(), model->downloadedRows.get(),   model->selection.get()};
    }

    // Returns a copy of the first row with this subject, so it stays usable after the list has
    // changed. A conversation stands in the list as one row, under the subject of its listed
    // message.
    StoredMessage row(const std::string& subject) const {
        for (const StoredMessage& message : model->messages.get()) {
            if (message.subject == subject) {
                return message;
            }
        }
        ADD_FAILURE() << "not listed: " << subject;
        return {};
    }

    // Replaces the whole selection, so an empty list clears it. The loop has to run afterwards
    // because selecting a single row opens it, which loads the body and may mark it read.
    void select(const std::vector<const char*>& subjects) {
        std::set<std::int64_t> ids;
        for (const char* subject : subjects) {
            ids.insert(*row(subject).id);
        }
        model->selection = ids;
        loop.runUntilIdle();
    }
};

// Each step is checked twice: an altered row shows that no rebuild took place, and a forced
// rebuild afterwards must give the same state as the marks written in place.
TEST_F(ListMarksTest, ReadFlagAndBodyMarksWrittenInPlaceGiveTheListARebuildGives) {
    struct View {
        const char* name;
        FolderRef folder;
        std::optional<MailCategory> tab;
    };
    const View views[] = {
        {"the inbox's first tab", FolderRef::folder(alice, "INBOX"), MailCategory::primary},
        {"the inbox without tabs", FolderRef::folder(alice, "INBOX"), std::nullopt},
        {"all inboxes", FolderRef::allInboxes(), MailCategory::primary},
    };
    struct Step {
        const char* name;
        std::vector<const char*> selected;
        std::function<void()> act;
    };
    // The conversation's unread messages other than its listed row read, as opening it does.
    const auto readOlder = [this] {
        const StoredMessage listed = row("Re: Trip");
        std::vector<StoredMessage> older;
        for (const StoredMessage& message : model->conversationMessages(listed)) {
            if (!message.seen && message.id != listed.id) {
                older.push_back(message);
            }
        }
        // The steps run again for each view, and by then the older messages may have been read
        // already.
        if (!older.empty()) {
            model->markOpenedRead(older);
        }
    };
    // The order counts, as each step starts from the state the last one left: the row is marked
    // unread so that the next step has something to read, and flagged so that it can be unflagged.
    // For "opened in the reader" the selecting is itself the act.
    const Step steps[] = {
        {"an older message of it read", {}, readOlder},
        {"opened in the reader", {"Re: Trip"}, [] {}},
        {"marked unread", {"Re: Trip"}, [this] { model->toggleRead(); }},
        {"opened read", {}, [this] { model->markOpenedRead(model->conversationMessages(row("Re: Trip"))); }},
        {"flagged", {"Re: Trip", "Mail 2"}, [this] { model->toggleFlag(); }},
        {"unflagged", {"Re: Trip", "Mail 2"}, [this] { model->toggleFlag(); }},
    };
    for (const View& view : views) {
        SCOPED_TRACE(view.name);
        show(view.folder);
        model->inboxTab = view.tab;
        model->reloadMessageList(true);
        loop.runUntilIdle();
        // Three messages in the inbox and the copy in Archive make four, so the count spans
        // folders even though the list's marks do not.
        ASSERT_EQ(model->conversationInfo->at(*row("Re: Trip").id).count, 4);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            // A row changed behind the model's back shows whether the list was rebuilt.
            const StoredMessage untouched = row("Mail 1");
            // The snippet is changed in the store without the model being told. If it turns up in
            // the list, the rows were read again.
            store->setSnippet(*untouched.id, "changed behind the list");
            select(step.selected);
            // Taken before the step runs, because marking rows must leave the selection alone.
            const std::set<std::int64_t> selected = model->selection.get();
            step.act();
            loop.runUntilIdle();
            EXPECT_EQ(row("Mail 1").snippet, untouched.snippet) << "the list was rebuilt";
            // The old snippet has to be back before the forced rebuild below, which would
            // otherwise load the altered one and differ for that reason alone.
            store->setSnippet(*untouched.id, untouched.snippet);

            // The snapshot must be taken before reloadMessageList, or it would compare a rebuilt
            // list with itself.
            const Shown inPlace = shown();
            EXPECT_EQ(inPlace.selection, selected);
            model->reloadMessageList(true);
            EXPECT_EQ(inPlace, shown());
        }
        // Read and unflagged, though its copy in Archive is unread and flagged; its body stored.
        const StoredMessage opened = row("Re: Trip");
        EXPECT_FALSE(model->conversationInfo->at(*opened.id).hasUnread);
        EXPECT_FALSE(model->conversationInfo->at(*opened.id).isFlagged);
        // The snippet comes from the body fetched when the row was opened, and it must reach the
        // listed row without a rebuild.
        EXPECT_EQ(opened.snippet, "Hello there.");
        EXPECT_TRUE(model->downloadedRows->contains(*opened.id));
    }
}

// In Flagged, the mark itself decides whether a row belongs to the list, so writing it in place is
// not enough.
TEST_F(ListMarksTest, WhereMarksDecideTheRowsTheListIsRebuilt) {
    show(FolderRef::folder(alice, "INBOX"));
    select({"Mail 2"});
    model->toggleFlag();
    loop.runUntilIdle();
    show(FolderRef::flagged());
    model->reloadMessageList(true);
    select({"Mail 2"});
    // The two rows are Mail 2, flagged just now in the inbox, and the Archive copy that was
    // delivered flagged.
    ASSERT_EQ(model->messages->size(), 2u);

    // Unflagged in Flagged, the row leaves.
    model->toggleFlag();
    loop.runUntilIdle();
    // The flagged copy from Archive is what remains.
    EXPECT_EQ(model->messages->size(), 1u);
    EXPECT_NE(model->messages->front().subject, "Mail 2");
}

} // namespace
} // namespace tolvex::test
