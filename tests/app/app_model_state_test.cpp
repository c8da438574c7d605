// The model's stored properties: initial values, which writes notify, and the effects of assignments.
#include "app/model_fixture.h"
#include "app/temporary_attachments.h"
#include "store/mail_store.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <fstream>

namespace tolvex::test {
namespace {

TEST(AppModelState, WritesNotifyOnlyWhenTheValueChangesExceptInPlaceAndLiveObjects) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    model->status = "Syncing";
    model->recoveredSends = {"a@example.com"};
    const auto runtime = std::make_shared<AccountRuntime>();
    model->runtimes = AppModel::Runtimes{{"a@example.com", runtime}};

    // The counters are attached after the setup writes above, so each starts at zero and counts
    // only what follows.
    NotificationCount status(model->status);
    NotificationCount recovered(model->recoveredSends);
    NotificationCount runtimes(model->runtimes);
    NotificationCount messages(model->messages);
    NotificationCount task(model->pushTask);

    model->status = "Syncing";
    EXPECT_EQ(status.count, 0);
    model->status = "Done";
    EXPECT_EQ(status.count, 1);

    // The address is already in the set, so the value stays equal, yet the count rises: an
    // in-place change notifies without comparing before and after.
    model->recoveredSends.mutate([](auto& set) { set.insert("a@example.com"); });
    EXPECT_EQ(recovered.count, 1);

    // The copy holds the same runtime pointers and would compare equal. It notifies all the same,
    // because a runtime can change behind an unchanged pointer and equality would say nothing
    // about that.
    const AppModel::Runtimes same = model->runtimes.get();
    model->runtimes = same;
    EXPECT_EQ(runtimes.count, 1);
    // A runtime's folder list changes as an in-place change of the map.
    model->runtimes.mutate([](AppModel::Runtimes& map) { map.at("a@example.com")->folders.push_back({}); });
    EXPECT_EQ(runtimes.count, 2);

    StoredMessage row;
    row.id = 7;
    row.subject = "Hello";
    model->messages = std::vector<StoredMessage>{row};
    // A second list is built from the same row, so the comparison is by value. The first
    // assignment turns an empty list into one row and counts, the second finds an equal list and
    // does not, which leaves the count at 1.
    model->messages = std::vector<StoredMessage>{row};
    EXPECT_EQ(messages.count, 1);

    // An empty handle replaces an empty handle, so nothing has changed.
    model->pushTask = TaskHandle();
    EXPECT_EQ(task.count, 0);
}

TEST(AppModelState, AssigningLoadVerifiedImagesAlwaysWritesTheSettingButNotifiesOnlyOnAChange) {
    ModelFixture fixture;
    // Set before the model is made, because the model takes its starting value from the settings
    // at creation.
    fixture.defaults.set("loadVerifiedImages", true);
    const auto model = fixture.makeModel();
    ASSERT_TRUE(model->loadVerifiedImages.get());
    NotificationCount images(model->loadVerifiedImages);

    // Another process turned it off meanwhile; the same value written again restores the setting.
    fixture.defaults.set("loadVerifiedImages", false);
    // The model still holds true, so observers have nothing to learn, but the setting on disk or
    // in the other process's view is now false. Skipping the write along with the notification
    // would leave the two apart.
    model->loadVerifiedImages = true;
    EXPECT_EQ(images.count, 0);
    EXPECT_TRUE(fixture.defaults.boolForKey("loadVerifiedImages"));

    model->loadVerifiedImages = false;
    EXPECT_EQ(images.count, 1);
    EXPECT_FALSE(fixture.defaults.boolForKey("loadVerifiedImages"));
}

// Pins the state every other test starts from, with empty settings and no data files. A property
// with an optional value is asked through the arrow, which reaches the held value, while handles
// and pointers are fetched with get and tested as a bool. Someone who adds a stored property or
// changes a default should change this list too.
TEST(AppModelState, AFreshModelHoldsTheInitialValues) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    EXPECT_TRUE(model->accounts->empty());
    EXPECT_FALSE(model->accountsLoaded.get());
    EXPECT_TRUE(model->runtimes->empty());
    EXPECT_TRUE(model->unread->empty());
    EXPECT_TRUE(model->messages->empty());
    EXPECT_FALSE(model->folderAwaitingFirstSync.get());
    EXPECT_FALSE(model->body->has_value());
    EXPECT_TRUE(model->conversationInfo->empty());
    EXPECT_TRUE(model->conversation->empty());
    EXPECT_TRUE(model->conversationBodies->empty());
    EXPECT_TRUE(model->inlineImages->empty());
    EXPECT_TRUE(model->attachments->empty());
    EXPECT_EQ(model->imageState.get(), AppModel::ImageState::blocked);
    EXPECT_FALSE(model->showBrandLogos.get());
    EXPECT_TRUE(model->logos->empty());
    EXPECT_TRUE(model->logoDomainsChecked->empty());
    EXPECT_FALSE(model->logosLoaded.get());
    EXPECT_FALSE(model->logoTask.get());
    EXPECT_EQ(model->logoLookupsLeft.get(), 60);
    EXPECT_FALSE(model->loadVerifiedImages.get());
    EXPECT_FALSE(model->previewURL->has_value());
    EXPECT_EQ(model->status.get(), "");
    EXPECT_FALSE(model->lastError->has_value());
    EXPECT_FALSE(model->showAddAccount.get());
    EXPECT_FALSE(model->showOnboarding.get());
    EXPECT_FALSE(model->addAccountProvider->has_value());
    EXPECT_FALSE(model->accountToRemove->has_value());
    EXPECT_FALSE(model->selectedFolder->has_value());
    EXPECT_TRUE(model->selection->empty());
    EXPECT_FALSE(model->store.get());
    EXPECT_FALSE(model->ledger.get());
    EXPECT_TRUE(model->recoveredSends->empty());
    EXPECT_FALSE(model->pushTask.get());
    EXPECT_FALSE(model->bodyTask.get());
    EXPECT_FALSE(model->started.get());
    EXPECT_TRUE(model->connectTasks->empty());
    EXPECT_FALSE(model->catchUpTask.get());
    EXPECT_FALSE(model->updateNotice->has_value());
    EXPECT_FALSE(model->checkingForUpdates.get());
    EXPECT_FALSE(model->externalWatch.get());
    EXPECT_TRUE(model->agentActions->empty());
    EXPECT_EQ(model->searchText.get(), "");
    EXPECT_TRUE(model->serverHits->empty());
    EXPECT_TRUE(model->foundOnServer->empty());
    EXPECT_FALSE(model->serverSearchStatus->has_value());
    EXPECT_FALSE(model->serverSearchTask.get());
    EXPECT_FALSE(model->showSearch.get());
    EXPECT_EQ(model->inboxTab.get(), MailCategory::primary);
    EXPECT_TRUE(model->tabCounts->empty());
    // The order counts as well as the members, since the vectors are compared element by element.
    EXPECT_EQ(model->shownTabs.get(), (std::vector<MailCategory>{MailCategory::primary, MailCategory::updates,
                                                                 MailCategory::promos}));
    EXPECT_EQ(model->listLimit.get(), 500);
    EXPECT_FALSE(model->hasOlderMail.get());
    EXPECT_FALSE(model->loadingOlder.get());
    EXPECT_FALSE(model->olderTask);
    EXPECT_TRUE(model->downloadedRows->empty());
    EXPECT_TRUE(model->previewRequested->empty());
    EXPECT_TRUE(model->previewFailed->empty());
    EXPECT_TRUE(model->previewQueue->empty());
    EXPECT_FALSE(model->previewTask.get());
    EXPECT_EQ(model->lastBadge, -1);
    EXPECT_FALSE(model->checkedBadgeSetting);
    EXPECT_TRUE(model->snoozedUntil->empty());
    EXPECT_FALSE(model->headless.get());
    EXPECT_FALSE(model->aiCard->has_value());
    EXPECT_FALSE(model->aiBusy->has_value());
    EXPECT_FALSE(model->aiTask.get());
    EXPECT_TRUE(model->askTurns->empty());
    EXPECT_FALSE(model->askBusy.get());
    EXPECT_FALSE(model->askTask.get());
    EXPECT_TRUE(model->templates->empty());
    EXPECT_FALSE(model->invite->has_value());
    EXPECT_TRUE(model->inviteAnswers->empty());
    EXPECT_FALSE(model->undoOffer->has_value());
    EXPECT_FALSE(model->confirmPermanentDelete.get());
    EXPECT_FALSE(model->confirmEmptyFolder.get());
    EXPECT_TRUE(model->drafts->empty());
    EXPECT_TRUE(model->scheduled->empty());
    EXPECT_FALSE(model->draftToOpen->has_value());

    // The two settings the model reads at creation, and nothing written by creating it.
    fixture.defaults.set("showBrandLogos", true);
    // The first model was made before the setting was stored, so it takes a second one to see it.
    // The check for accounts.json below therefore covers two creations.
    EXPECT_TRUE(fixture.makeModel()->showBrandLogos.get());
    EXPECT_FALSE(std::filesystem::exists(fixture.folder / "accounts.json"));
}

// The values 2, 5 and 7 pass through and the rest fall back to 3, which is also the answer when
// nothing is stored. It is a fallback and not rounding: 6 becomes 3, although 5 and 7 are nearer.
TEST(AppModelState, FollowUpDaysKeepsOnlyTheOfferedChoices) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    EXPECT_EQ(model->followUpDaysSetting(), 3);
    for (const auto& [stored, expected] :
         std::vector<std::pair<int, int>>{{2, 2}, {4, 3}, {5, 5}, {6, 3}, {7, 7}, {0, 3}}) {
        // The same model is asked after each write, so the setting has to be read at the call and
        // not kept from creation.
        fixture.defaults.set("followUpDays", stored);
        EXPECT_EQ(model->followUpDaysSetting(), expected) << stored;
    }
}

TEST(AppModelState, TheLanguageNameComesFromTheCurrentLocale) {
    // The default locale belongs to the whole process. It is put back at the end, or later tests
    // in the same run would work under the unknown language zzz.
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"de_DE", "Deutsch"}, {"fr", "Français"}, {"en_US", "English"}, {"zzz", "English"}};
    // Each language is named in itself, so fr gives Français and not French. The region does not
    // show in the name, and a code without a known language falls back to English. The checks do
    // not abort the test, so the loop always reaches the restore below it.
    for (const auto& [locale, name] : cases) {
        icu::Locale::setDefault(icu::Locale(locale), status);
        EXPECT_EQ(AppModel::currentLanguageName(), name) << locale;
    }
    icu::Locale::setDefault(saved, status);
}

TEST(AppModelState, SendersOfOneAccountDifferingInLetterCaseShareTheirIdButAreNotEqual) {
    const AppModel::Sender lower{"Me@example.com", {std::nullopt, "ann@example.com"}};
    const AppModel::Sender upper{"Me@example.com", {std::nullopt, "Ann@Example.com"}};
    EXPECT_EQ(lower.id(), "Me@example.com|ann@example.com");
    EXPECT_EQ(lower.id(), upper.id());
    EXPECT_NE(lower, upper);
    const AppModel::Sender named{"Me@example.com", {"Ann", "ann@example.com"}};
    // Account and address are the same here, so the name decides, and a sender without a name
    // sorts before one with a name.
    EXPECT_TRUE(lower < named);
}

// Walks one model through the states in turn, and each step builds on the ones before it. With no
// accounts there is nothing to wait for, and a search shows its own results instead of the loading
// state.
TEST(AppModelState, TheListIsLoadingOnlyWhileConfiguredAccountsHaveNotShownMailYet) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    EXPECT_FALSE(model->isListLoading());
    AccountConfig account;
    account.email = "a@example.com";
    model->accounts = std::vector<AccountConfig>{account};
    EXPECT_TRUE(model->isListLoading());
    model->searchText = "  invoice ";
    EXPECT_FALSE(model->isListLoading());
    // A search of only blanks counts as no search. The text stays set to the end, so the last
    // loading check, which expects true, is what proves it.
    model->searchText = " \t";
    model->selectedFolder = FolderRef::folder("a@example.com", "INBOX");
    EXPECT_FALSE(model->isListLoading());
    // With a folder selected, this flag alone turns the answer from false to true.
    model->folderAwaitingFirstSync = true;
    EXPECT_TRUE(model->isListLoading());

    // The account has no runtime and has synced nothing, so its inbox and the joint inbox are
    // still waiting. Flagged and an empty selection never count as waiting here.
    EXPECT_TRUE(model->awaitsFirstSync(FolderRef::allInboxes()));
    EXPECT_TRUE(model->awaitsFirstSync(FolderRef::folder("a@example.com", "INBOX")));
    EXPECT_FALSE(model->awaitsFirstSync(FolderRef::flagged()));
    EXPECT_FALSE(model->awaitsFirstSync(std::nullopt));
}

TEST(AppModelState, FolderRefsDifferingInLetterCaseAreDifferentKeys) {
    std::map<FolderRef, std::int64_t> unread;
    unread[FolderRef::folder("a@example.com", "Inbox")] = 1;
    unread[FolderRef::folder("a@example.com", "INBOX")] = 2;
    EXPECT_EQ(unread.size(), 2u);
    // Unequal keys are allowed to share a hash, so this asks for more than a hash map needs. It
    // shows that the hash does not fold letter case, in line with equality.
    EXPECT_NE(std::hash<FolderRef>{}(FolderRef::folder("a", "x")),
              std::hash<FolderRef>{}(FolderRef::folder("a", "X")));
    EXPECT_LT(FolderRef::allInboxes(), FolderRef::flagged());
    // Two empty strings make the lowest folder there can be, so the special entry sorts ahead of
    // real folders too.
    EXPECT_LT(FolderRef::waiting(), FolderRef::folder("", ""));
}

TEST(AppModelState, AnotherPreviewFileOrNoneRemovesTheOldTemporaryCopy) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    // Builds the layout the model's own copies have, with one folder per copy under the temporary
    // root. Clean-up removes that whole folder and not just the file, which is why the checks
    // below look at the parent path.
    const auto makeCopy = [](const std::string& folderName) {
        const std::filesystem::path folder = TemporaryAttachments::root() / folderName;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "a.pdf") << "x";
        return folder / "a.pdf";
    };
    const std::filesystem::path first = makeCopy("model-test-first");
    const std::filesystem::path second = makeCopy("model-test-second");
    model->previewURL = first;
    // Assigning the same path again must not count as moving on, or the file still being previewed
    // would be deleted.
    model->previewURL = first;
    EXPECT_TRUE(std::filesystem::exists(first));
    model->previewURL = second;
    EXPECT_FALSE(std::filesystem::exists(first.parent_path()));
    model->previewURL = std::nullopt;
    EXPECT_FALSE(std::filesystem::exists(second.parent_path()));

    // A file outside the temporary folder is never removed.
    const std::filesystem::path own = fixture.folder / "own.pdf";
    std::ofstream(own) << "x";
    // The parent of this file is the model's data folder. Clean-up that removed the parent without
    // first checking that it lies under the temporary root would take all of that with it.
    model->previewURL = own;
    model->previewURL = std::nullopt;
    EXPECT_TRUE(std::filesystem::exists(own));
}

TEST(AppModelState, TurningBrandLogosOffForgetsTheLoadedLogos) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    model->showBrandLogos = true;
    EXPECT_TRUE(fixture.defaults.boolForKey("showBrandLogos"));
    // Filled by hand in place of a real load, so that there is something to forget.
    model->logos = std::map<std::string, std::vector<std::uint8_t>>{{"example.com", {1, 2}}};
    model->logoDomainsChecked = std::set<std::string>{"example.com"};
    model->logosLoaded = true;
    model->showBrandLogos = false;
    EXPECT_FALSE(fixture.defaults.boolForKey("showBrandLogos"));
    EXPECT_TRUE(model->logos->empty());
    // The record of checked domains has to go together with the logos. If it stayed, a domain
    // would count as checked while its logo was gone.
    EXPECT_TRUE(model->logoDomainsChecked->empty());
    EXPECT_FALSE(model->logosLoaded.get());
}

} // namespace
} // namespace tolvex::test
