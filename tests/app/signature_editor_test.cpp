// The Sending pane's signature editor on virtual time, over a real store.
#include "app/model_fixture.h"
#include "app/settings/signature_editor.h"
#include "store/codec/encrypted_connection.h"
#include "store/mail_store.h"
#include "store/sql/database_queue.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tolvex::test {
namespace {

using std::chrono::milliseconds;

// Checks when the signature editor writes to the store: half a second after the last edit, at once
// through saveNow, or not at all. The loop's clock moves only when a test advances it, so the
// delay is checked to the millisecond. An editor must load before its edits count, and text that
// was not edited is not saved, which protects a stored signature from a read that failed or came
// too early. A second connection to the same database makes reads and writes fail on demand.
constexpr const char* ann = "ann@example.org";

// The store and the second connection in breakSignatures have to open the file with the same key.
Bytes storeKey() {
    return Bytes(32, 7);
}

struct SignatureEditorTest : ::testing::Test {
    ModelFixture fixture;
    std::shared_ptr<AppModel> model = fixture.makeModel();
    std::string path = (fixture.folder / "mail.sqlite").string();
    std::shared_ptr<MailStore> store = std::make_shared<MailStore>(path, storeKey());

    SignatureEditorTest() { model->store = store; }

    // Reads from the store and not from the editor, so it shows what was really saved.
    std::optional<std::string> stored() { return store->fetchSignature(ann); }

    // Makes every signature read and write fail (or work again), through a second connection.
    void breakSignatures(bool broken) {
        DatabaseQueue database(EncryptedConnection::open(path, storeKey()));
        // Renaming the table makes statements that use it fail and keeps its rows, so the old
        // signature is there again once the name is restored. Calls must alternate between true
        // and false.
        database.write([&](SQLConnection& db) {
            db.execute(broken ? "ALTER TABLE signature RENAME TO signature_away"
                              : "ALTER TABLE signature_away RENAME TO signature");
        });
    }
};

TEST_F(SignatureEditorTest, ABurstOfEditsSavesOnceHalfASecondAfterTheLast) {
    store->saveSignature(ann, "Old");
    SignatureEditor editor(model, ann);
    editor.loadSignature();
    ASSERT_EQ(editor.text(), "Old");
    std::string typed = "Old";
    for (int edit = 0; edit < 10; ++edit) {
        typed += static_cast<char>('a' + edit);
        editor.setText(typed);
        // 400 ms is shorter than the 500 ms delay, so each edit arrives in time to restart it. If
        // the delay ran from the first edit, a save would show up during the second round.
        fixture.loop.advance(milliseconds(400));
        // Nothing of the burst reaches the store before it ends.
        EXPECT_EQ(stored(), "Old") << "after edit " << edit;
    }
    // The loop has already moved 400 ms since the last edit: 99 more make 499, still too early,
    // and the next one completes the 500.
    fixture.loop.advance(milliseconds(99));
    EXPECT_EQ(stored(), "Old");
    fixture.loop.advance(milliseconds(1));
    EXPECT_EQ(stored(), "Oldabcdefghij");
    EXPECT_EQ(fixture.loop.pendingTimers(), 0u);
}

TEST_F(SignatureEditorTest, LeavingWithinTheDelaySavesAtOnceAndCancelsTheDelayedSave) {
    SignatureEditor editor(model, ann);
    editor.loadSignature();
    editor.setText("\nBest, Ann ");
    fixture.loop.advance(milliseconds(200));
    editor.saveNow();
    // Stored exactly as typed, the leading line break and the trailing blank included.
    EXPECT_EQ(stored(), "\nBest, Ann ");
    // Acts as a marker: if the delayed save were still waiting, it would overwrite this text once
    // the 500 ms had passed.
    store->saveSignature(ann, "Changed elsewhere");
    fixture.loop.advance(milliseconds(1000));
    EXPECT_EQ(stored(), "Changed elsewhere");
}

// Text made only of blanks and line breaks counts as no signature, so the row is removed and not
// stored as blanks.
TEST_F(SignatureEditorTest, BlanksOnlyDeleteTheSignature) {
    store->saveSignature(ann, "Regards");
    SignatureEditor editor(model, ann);
    editor.loadSignature();
    editor.setText("  \n\t ");
    fixture.loop.advance(milliseconds(500));
    EXPECT_EQ(stored(), std::nullopt);
    SignatureEditor reopened(model, ann);
    reopened.loadSignature();
    EXPECT_EQ(reopened.text(), "");
}

// Four situations in which the editor's text says nothing about what the user wants: no edit, a
// failed read, no store yet, and an edit before loading. In each of them a save must leave the
// stored signature alone.
TEST_F(SignatureEditorTest, AVisitAFailedReadOrAClosedStoreNeverDeletesTheSignature) {
    store->saveSignature(ann, "Regards");
    {
        SignatureEditor visit(model, ann);
        visit.loadSignature();
        visit.saveNow();
    }
    EXPECT_EQ(stored(), "Regards");

    breakSignatures(true);
    SignatureEditor failedRead(model, ann);
    failedRead.loadSignature();
    // The editor counts as loaded although the read failed, so its empty text must not be taken
    // for a wish to delete.
    EXPECT_TRUE(failedRead.loaded());
    EXPECT_EQ(failedRead.text(), "");
    breakSignatures(false);
    failedRead.saveNow();
    EXPECT_EQ(stored(), "Regards");
    // The failed read is not reported as an error either.
    EXPECT_EQ(model->lastError.get(), std::nullopt);

    model->store = nullptr;
    SignatureEditor beforeTheStore(model, ann);
    beforeTheStore.loadSignature();
    EXPECT_EQ(beforeTheStore.text(), "");
    model->store = store;
    beforeTheStore.saveNow();
    EXPECT_EQ(stored(), "Regards");

    // Edits before the first load are never saved.
    SignatureEditor unloaded(model, ann);
    unloaded.setText("Typed early");
    unloaded.saveNow();
    // Also waits past the delay, since setText might have started a timed save besides the
    // explicit one.
    fixture.loop.advance(milliseconds(600));
    EXPECT_EQ(stored(), "Regards");
}

TEST_F(SignatureEditorTest, AFailedSaveIsReportedAndTheNextEditTriesAgain) {
    SignatureEditor editor(model, ann);
    editor.loadSignature();
    breakSignatures(true);
    editor.setText("Ann");
    fixture.loop.advance(milliseconds(500));
    ASSERT_TRUE(model->lastError.get().has_value());
    EXPECT_NE(model->lastError.get()->find("signature"), std::string::npos) << *model->lastError.get();
    EXPECT_EQ(model->status.get(), "Error");
    // A failed save keeps the typed text in the editor, so nothing has to be typed again.
    EXPECT_EQ(editor.text(), "Ann");
    breakSignatures(false);
    // The failed save is not repeated by itself in this test; the new edit starts a fresh delay,
    // and that save succeeds.
    editor.setText("Ann L");
    fixture.loop.advance(milliseconds(500));
    EXPECT_EQ(stored(), "Ann L");
}

TEST_F(SignatureEditorTest, AnEditorThatIsGoneSavesNothingMore) {
    auto editor = std::make_unique<SignatureEditor>(model, ann);
    editor->loadSignature();
    editor->setText("Pending");
    // Destroying the editor with a save still waiting must drop that save; the timer must not
    // reach an object that is gone.
    editor.reset();
    fixture.loop.advance(milliseconds(1000));
    EXPECT_EQ(stored(), std::nullopt);

    SignatureEditor removed(model, ann);
    removed.loadSignature();
    removed.setText("For a removed account");
    // Unlike saveNow, discard gives up the waiting edit while the editor itself lives on.
    removed.discard();
    fixture.loop.advance(milliseconds(1000));
    EXPECT_EQ(stored(), std::nullopt);
}

} // namespace
} // namespace tolvex::test
