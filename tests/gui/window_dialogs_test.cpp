// The main window's confirmations and alerts on the offscreen platform: their texts from the model,
// their order, what their buttons run and what a dismissal writes back.
#include "app/model_fixture.h"
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/logic/window_dialog_texts.h"
#include "gui/main/root_view.h"
#include "gui/main/window_dialogs.h"
#include "gui/qt_application.h"
#include "gui/screenshots.h"
#include "gui/seeded_store.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme_environment.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// The wording functions are checked on their own first, then the dialogs are driven through the
// model. A test writes a request into the model, lets the event loop run and looks at the message
// box that the root view's dialogs show. A click goes the other way, and the test reads the model
// again to see the request cleared. Events have to be processed between a change and the check of
// its effect. The fixture keeps the model, the seeded store and the root view that share this
// state.
TEST(WindowDialogTexts, CountsAndNamesInTitlesAndButtons) {
    EXPECT_EQ(WindowDialogTexts::permanentDeleteTitle(1), "Delete this message permanently?");
    EXPECT_EQ(WindowDialogTexts::permanentDeleteTitle(3), "Delete 3 messages permanently?");
    EXPECT_EQ(WindowDialogTexts::permanentDeleteTitle(0), "Delete 0 messages permanently?");
    EXPECT_EQ(WindowDialogTexts::removeAccountTitle(std::string("a@b.test")),
              "Remove a@b.test from this computer?");
    EXPECT_EQ(WindowDialogTexts::removeAccountTitle(std::nullopt), "Remove this account from this computer?");
    // The ampersand in the folder's name has to come out as it is, neither doubled nor escaped.
    EXPECT_EQ(WindowDialogTexts::emptyFolderTitle(FolderRef::folder("a@b.test", "R&D")),
              "Delete everything in R&D permanently?");
    // These folders gather messages and give no name to the title, so it falls back to "this
    // folder", as it does with no folder at all.
    for (const FolderRef& smart :
         {FolderRef::allInboxes(), FolderRef::flagged(), FolderRef::toReply(), FolderRef::waiting()}) {
        EXPECT_EQ(WindowDialogTexts::emptyFolderTitle(smart),
                  "Delete everything in this folder permanently?");
    }
    EXPECT_EQ(WindowDialogTexts::emptyFolderTitle(std::nullopt),
              "Delete everything in this folder permanently?");
    // Zero takes the plural like 12; the singular is for exactly 1.
    EXPECT_EQ(WindowDialogTexts::emptyFolderButton(0), "Delete 0 Messages");
    EXPECT_EQ(WindowDialogTexts::emptyFolderButton(1), "Delete 1 Message");
    EXPECT_EQ(WindowDialogTexts::emptyFolderButton(12), "Delete 12 Messages");
}

class WindowDialogsTest : public ::testing::Test {
protected:
    // Runs once, before the first test of this suite and so before its first RootView is built.
    static void SetUpTestSuite() { test::useTemporaryThemeSettings(); }
    // The application has to exist before a widget is made, and the model is filled before the
    // view is built on it. The events processed at the end let the first show and layout finish.
    void SetUp() override {
        test::qtApplication();
        seeded_.showIn(*model_);
        root_ = std::make_unique<RootView>(model_, OpenWindow{});
        root_->resize(1200, 760);
        root_->show();
        QApplication::processEvents();
    }

    // Processes events first, so a request written just before has its box by the time of the
    // answer. Null means no dialog is open.
    QMessageBox* shown() {
        QApplication::processEvents();
        return root_->dialogs()->shown();
    }
    // Qt gives the label this object name and creates it only when the box gets an informative
    // text, so this is for boxes that have one.
    static QString informative(QMessageBox& box) {
        return box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))->text();
    }
    // Finds a button by its whole label, whatever its role. A missing one is recorded as a
    // failure, but that does not end the test, so null is still returned.
    static QAbstractButton* button(QMessageBox& box, const QString& label) {
        for (QAbstractButton* candidate : box.buttons()) {
            if (candidate->text() == label) {
                return candidate;
            }
        }
        ADD_FAILURE() << "no button " << label.toStdString();
        return nullptr;
    }
    // Selects the account's inbox, reloads the list and returns the ids in list order. Each listed
    // message must have an id, since it is read without a check.
    std::vector<std::int64_t> inboxRows(const std::string& account) {
        model_->selectedFolder = FolderRef::folder(account, "INBOX");
        model_->reloadMessageList(true);
        std::vector<std::int64_t> ids;
        for (const StoredMessage& message : model_->messages.get()) {
            ids.push_back(*message.id);
        }
        return ids;
    }

    // The order of the members matters: the model and the store are made from the fixture.
    // Destruction runs backwards, so the view goes before the model it shows.
    test::ModelFixture fixture_;
    std::shared_ptr<AppModel> model_ = fixture_.makeModel();
    const test::SeededStore seeded_{fixture_.folder};
    std::unique_ptr<RootView> root_;
};

TEST_F(WindowDialogsTest, PermanentDeleteCountsItsTargetsAndCancelWritesFalse) {
    const std::vector<std::int64_t> rows = inboxRows(test::SeededStore::ann);
    ASSERT_EQ(rows.size(), 3u);
    // One of the three rows is selected before the request, which gives the singular title.
    model_->selection = std::set<std::int64_t>{rows[0]};
    model_->confirmPermanentDelete = true;
    QMessageBox* box = shown();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), "Delete this message permanently?");
    EXPECT_EQ(informative(*box), "They are removed from the server and cannot be recovered.");
    // The selection grows from one row to three while the box is open, and the title of that same
    // box has to follow.
    model_->selection = std::set<std::int64_t>(rows.begin(), rows.end());
    QApplication::processEvents();
    EXPECT_EQ(box->text(), "Delete 3 messages permanently?");

    box->button(QMessageBox::Cancel)->click();
    QApplication::processEvents();
    EXPECT_FALSE(model_->confirmPermanentDelete.get());
    EXPECT_EQ(root_->dialogs()->shown(), nullptr);
    // Cancel has deleted nothing: the three rows are still listed.
    EXPECT_EQ(model_->messages.get().size(), 3u);

    // Cancel set the flag back to false, so a new request has to be written. The box is then
    // fetched again instead of using the pointer to the dismissed one.
    model_->confirmPermanentDelete = true;
    box = shown();
    ASSERT_NE(box, nullptr);
    button(*box, "Delete Permanently")->click();
    QApplication::processEvents();
    EXPECT_FALSE(model_->confirmPermanentDelete.get());
    // The deletion ran: without a connection the model says so, in the error alert next.
    fixture_.loop.runUntilIdle();
    EXPECT_EQ(model_->lastError.get(),
              std::optional<std::string>("ann@example.org is not connected yet. Try again in a moment."));
    // The error alert comes up without another request from the test: the deletion's failure wrote
    // lastError, and that is a request in itself.
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(root_->dialogs()->shownKind(), WindowDialogs::Kind::error);
}

TEST_F(WindowDialogsTest, EmptyFolderNamesTheFolderAndCountsItsMessages) {
    // A gathering folder first: no name in the title and a count of 0 on the button.
    model_->selectedFolder = FolderRef::allInboxes();
    model_->confirmEmptyFolder = true;
    QMessageBox* box = shown();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Delete everything in this folder permanently?");
    ASSERT_NE(button(*box, "Delete 0 Messages"), nullptr);
    // Switching the folder under the open box changes both the title and the button, which now
    // counts the one message in Sent and so reads "Delete 1 Message".
    model_->selectedFolder = FolderRef::folder(test::SeededStore::ann, "Sent");
    QApplication::processEvents();
    EXPECT_EQ(box->text(), "Delete everything in Sent permanently?");
    // Pressing it without a connected account closes the dialog and does nothing else.
    button(*box, "Delete 1 Message")->click();
    QApplication::processEvents();
    EXPECT_FALSE(model_->confirmEmptyFolder.get());
    // Unlike the permanent deletion above, this leaves no error behind.
    EXPECT_FALSE(model_->lastError.get().has_value());
}

// The request here is the account itself, not a flag, so Cancel has to empty the optional.
TEST_F(WindowDialogsTest, RemoveAccountTitleAndCancelClearsTheRequest) {
    AccountConfig ann;
    ann.email = test::SeededStore::ann;
    model_->accountToRemove = ann;
    QMessageBox* box = shown();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Remove ann@example.org from this computer?");
    EXPECT_EQ(informative(*box).toStdString(), WindowDialogTexts::removeAccountMessage);
    box->button(QMessageBox::Cancel)->click();
    QApplication::processEvents();
    EXPECT_FALSE(model_->accountToRemove.get().has_value());
    // Both seeded accounts are still there after Cancel.
    EXPECT_EQ(model_->accounts.get().size(), 2u);
}

TEST_F(WindowDialogsTest, OneAtATimeInOrderAndTheErrorFollowsANewText) {
    // The error is written first, yet the deletion's box has to show first: the order goes by the
    // kind of dialog, not by the time of the request. The text looks like markup on purpose, for
    // the check of the plain format below.
    model_->lastError = std::string("<b>x</b> & more");
    model_->confirmPermanentDelete = true;
    QMessageBox* box = shown();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(root_->dialogs()->shownKind(), WindowDialogs::Kind::permanentDelete);
    box->button(QMessageBox::Cancel)->click();

    // Closing the first box is enough to bring up the waiting error.
    box = shown();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(root_->dialogs()->shownKind(), WindowDialogs::Kind::error);
    EXPECT_EQ(box->text(), "Something went wrong");
    auto* const message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    // An error can carry text from a server. With plain text its tags are shown as characters; a
    // label left to detect the format would draw the x in bold.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text(), "<b>x</b> & more");

    // A second error while the alert is open replaces the text in the same box, so no other alert
    // is stacked on it.
    model_->lastError = std::string("The server closed the connection.");
    QApplication::processEvents();
    EXPECT_EQ(shown(), box);
    EXPECT_EQ(informative(*box), "The server closed the connection.");
    box->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
    // OK has to clear the error, or the alert would be due again.
    EXPECT_FALSE(model_->lastError.get().has_value());
    EXPECT_EQ(root_->dialogs()->shown(), nullptr);
}

TEST_F(WindowDialogsTest, AlertsAreDrawnInTheAppsLookNotThePlatformsBox) {
    model_->lastError = std::string("The server imap.example.com did not answer.");
    model_->confirmPermanentDelete = true;
    // Both requests are pending, so the kinds stand in the order in which the boxes appear. The
    // click at the end of each pass lets the next one come up.
    for (const WindowDialogs::Kind kind :
         {WindowDialogs::Kind::permanentDelete, WindowDialogs::Kind::error}) {
        QMessageBox* const box = shown();
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(root_->dialogs()->shownKind(), kind);
        // The box takes its final size and is laid out before it is grabbed, so the points sampled
        // below are where the widgets say they are.
        box->adjustSize();
        box->show();
        QApplication::processEvents();
        // The app's symbol, not the platform's warning icon.
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        EXPECT_FALSE(box->iconPixmap().isNull());
        const QImage shot = box->grab().toImage();
        const QColor surface = resolved(surfaceColor(ThemeSettings::shared()), box);
        // Two pixels in from the top left corner there is neither text nor button, so this is the
        // box's own background.
        EXPECT_EQ(shot.pixelColor(2, 2).rgb(), surface.rgb());
        QAbstractButton* const main = kind == WindowDialogs::Kind::error
                                          ? box->button(QMessageBox::Ok)
                                          : button(*box, QStringLiteral("Delete Permanently"));
        ASSERT_NE(main, nullptr);
        // Halfway across and three pixels below the button's top edge lies the fill, above the
        // letters of the label. The point is mapped to the box because the picture is in the box's
        // coordinates.
        const QPoint inside = main->mapTo(box, QPoint(main->width() / 2, 3));
        if (kind == WindowDialogs::Kind::error) {
            // OK is the accent's capsule.
            EXPECT_EQ(shot.pixelColor(inside).rgb(), accentFill(box).rgb());
            test::saveScreenshot(*box, "alert-error");
            box->button(QMessageBox::Ok)->click();
        } else {
            // The deleting button is told by the property that marks its kind; its colour is not
            // compared.
            EXPECT_EQ(main->property("alertKind").toString(), "destructive");
            test::saveScreenshot(*box, "alert-permanent-delete");
            // Cancel, so that no deletion runs and the error waiting next is the one written at
            // the start.
            box->button(QMessageBox::Cancel)->click();
        }
    }
}

TEST_F(WindowDialogsTest, UpdateNoticeButtonsByDownloadPage) {
    // The last field is the download page. Without one there is nothing to choose, so the box has
    // a single button.
    model_->updateNotice =
        AppModel::UpdateNotice{"You're up to date", "Tolvex Mail 1.2 is the newest version.", {}};
    QMessageBox* box = shown();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "You're up to date");
    ASSERT_EQ(box->buttons().size(), 1);
    box->buttons().front()->click();
    QApplication::processEvents();
    EXPECT_FALSE(model_->updateNotice.get().has_value());

    // With a page there are two buttons, one to put it off and one to open the page.
    model_->updateNotice = AppModel::UpdateNotice{"Tolvex Mail 2.0 is out", "Details",
                                                  std::string("https://tolvex.example/download")};
    box = shown();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->buttons().size(), 2);
    button(*box, "Later")->click();
    QApplication::processEvents();
    EXPECT_FALSE(model_->updateNotice.get().has_value());

    // "Later" emptied the notice, so it is written again to try the other button, which has to
    // empty it too.
    model_->updateNotice = AppModel::UpdateNotice{"Tolvex Mail 2.0 is out", "Details",
                                                  std::string("https://tolvex.example/download")};
    box = shown();
    ASSERT_NE(box, nullptr);
    button(*box, "Open Download Page")->click();
    QApplication::processEvents();
    EXPECT_FALSE(model_->updateNotice.get().has_value());
}

// The other direction: the model takes the request back without a click, and the open box has to
// go.
TEST_F(WindowDialogsTest, AClearedRequestClosesItsDialog) {
    model_->confirmEmptyFolder = true;
    QMessageBox* const box = shown();
    ASSERT_NE(box, nullptr);
    model_->confirmEmptyFolder = false;
    QApplication::processEvents();
    EXPECT_EQ(root_->dialogs()->shown(), nullptr);
}

} // namespace
} // namespace tolvex
