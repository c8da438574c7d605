// Pictures of the main window over the seeded store: the three panes with an open account, the
// sidebar collapsed, the permanent-delete confirmation and the no-account card.
#include "app/model_fixture.h"
#include "gui/main/root_view.h"
#include "gui/main/window_dialogs.h"
#include "gui/main_window.h"
#include "gui/qt_application.h"
#include "gui/screenshots.h"
#include "gui/seeded_store.h"
#include "gui/sidebar/sidebar_row.h"
#include "gui/sidebar/sidebar_view.h"
#include "gui/theme/appearance.h"
#include "gui/theme_environment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// Keeps handling events until the given time has passed. The 10 ms wait in each round stops it
// from spinning, so settle(50) makes about five rounds and may end slightly late.
void settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents();
        QTest::qWait(10);
    }
}

// Makes a runtime by hand, without connecting to a server. It keeps the folders whose accountID
// equals the account's email and sorts them with the model's own key, so a list that mixes
// accounts can be passed in.
std::shared_ptr<AccountRuntime> runtime(const AccountConfig& config,
                                        const std::vector<StoredFolder>& folders) {
    auto made = std::make_shared<AccountRuntime>();
    made->config = config;
    for (const StoredFolder& folder : folders) {
        if (folder.accountID == config.email) {
            made->folders.push_back(folder);
        }
    }
    std::sort(made->folders.begin(), made->folders.end(),
              [](const StoredFolder& left, const StoredFolder& right) {
                  return AppModel::folderSortKey(left) < AppModel::folderSortKey(right);
              });
    return made;
}

TEST(ScreenshotMainWindow, PanesCollapsedSidebarDialogAndNoAccountCard) {
    test::useTemporaryThemeSettings();
    test::qtApplication();
    test::ModelFixture fixture;
    const std::shared_ptr<AppModel> model = fixture.makeModel();
    const test::SeededStore seeded(fixture.folder);
    seeded.showIn(*model);
    const std::vector<StoredFolder> folders = seeded.store->fetchFolders(test::SeededStore::ann);
    // Both accounts' folders are collected here, but runtime() drops those that don't belong to
    // the account it is given, so ben's don't reach ann's runtime.
    std::vector<StoredFolder> all = folders;
    for (const StoredFolder& folder : seeded.store->fetchFolders(test::SeededStore::ben)) {
        all.push_back(folder);
    }
    model->runtimes.mutate([&](AppModel::Runtimes& runtimes) {
        // The runtime is stored under ann while its config comes from the first account, so this
        // relies on ann being first in the seeded account list.
        runtimes[test::SeededStore::ann] = runtime(model->accounts->at(0), all);
    });
    model->unread.mutate([&](auto& counts) {
        counts[FolderRef::folder(test::SeededStore::ann, "INBOX")] = 1;
        counts[FolderRef::toReply()] = 2;
    });
    model->drafts =
        std::vector<AppModel::DraftSummary>{{1, test::SeededStore::ann, "Quarterly numbers", std::nullopt}};
    model->selectedFolder = FolderRef::folder(test::SeededStore::ann, "INBOX");
    // The reload comes after the folder is selected, so the list is filled for ann's INBOX before
    // the window is built.
    model->reloadMessageList(true);

    // The callback does nothing, because no step in this test needs a further window.
    MainWindow window(model, [](const QString&, std::optional<std::int64_t>) {});
    window.show();
    QApplication::processEvents();
    RootView* const root = window.rootView();
    ASSERT_NE(root->sidebar(), nullptr);
    // The account's section is toggled through the sidebar, as the unfolded folders belong in the
    // picture; the long settle() after it gives the change time to finish.
    root->sidebar()->toggle(test::SeededStore::ann);
    settle(800);
    test::saveScreenshot(window, "main-window-panes");

    // Calling front() on an empty list is undefined, so the selection is set just when there is a
    // message. The confirmation is asked for either way.
    if (!model->messages->empty()) {
        model->selection = std::set<std::int64_t>{*model->messages->front().id};
    }
    // The dialog is driven by this model flag and appears while events are handled, so it is
    // looked up after settle(), and the test stops if it isn't there.
    model->confirmPermanentDelete = true;
    settle(100);
    ASSERT_NE(root->dialogs()->shown(), nullptr);
    test::saveScreenshot(*root->dialogs()->shown(), "main-window-delete-confirmation");
    // The flag is cleared and given time to take effect, so that the dialog doesn't show in the
    // later pictures of the window.
    model->confirmPermanentDelete = false;
    settle(50);

    root->collapseSidebar();
    settle(800);
    // A collapsed sidebar is reported as null, so code that holds the pointer from before the
    // collapse must ask for it again.
    EXPECT_EQ(root->sidebar(), nullptr);
    test::saveScreenshot(window, "main-window-sidebar-collapsed");
    root->expandSidebar();
    settle(800);
    applyAppearance(AppAppearance::dark);
    settle(100);
    test::saveScreenshot(window, "main-window-panes-dark");
    // The light look comes back here, before the last picture, and isn't left dark for other
    // tests.
    applyAppearance(AppAppearance::light);

    // Emptying the account list while the window is open is what brings up the no-account card;
    // the status text is set so that it is in the picture too.
    model->accounts = std::vector<AccountConfig>{};
    model->status = std::string("Removed ben@example.net from this computer");
    settle(100);
    test::saveScreenshot(window, "main-window-no-account");
}

} // namespace
} // namespace tolvex
