// The compose toolbar: attaching files (kinds, folders, removal), templates (insert, save, menu), the
// send-later times, when sending is possible, and Send and Send later ending the window.
#include "content/local_date_text.h"
#include "gui/compose/attachment_row.h"
#include "gui/compose/compose_toolbar.h"
#include "gui/compose_window_fixture.h"
#include "gui/theme/round_icon_button.h"
#include "support/temp_dir.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <ctime>
#include <fstream>

namespace tolvex::test {
namespace {

// Exercises what the toolbar and its view do to a draft: attaching files, inserting and saving
// templates, and sending now or later. The tests start from a stored draft opened in a window, act
// through the view, a button or a menu action, and compare the result with the window, the model
// or the store. Menus are built anew on request, so one built before a change does not show it.
// Sending moves the draft into the outgoing queue and closes the window once the model's loop has
// run.
constexpr const char* me = "me@example.com";

// Today at the given local time.
Timestamp todayAt(int hour, int minute) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    // Lets mktime work out whether daylight saving applies at the new time, instead of keeping the
    // answer for the current moment.
    local.tm_isdst = -1;
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::from_time_t(std::mktime(&local)));
}

// Separators appear as "---", so a comparison covers the grouping of a menu as well as its items.
std::vector<std::string> menuTexts(const QMenu* menu) {
    std::vector<std::string> texts;
    for (const QAction* const item : menu->actions()) {
        texts.push_back(item->isSeparator() ? "---" : item->text().toStdString());
    }
    return texts;
}

class ComposeToolbarTest : public ComposeWindowFixture {
protected:
    // The stream is a temporary that is closed at the end of its statement, so the content is on
    // disk before the path is returned.
    std::string write(const std::string& name, const std::string& content) {
        const std::filesystem::path path = files / name;
        std::ofstream(path) << content;
        return path.string();
    }
    TempDir files;
};

TEST_F(ComposeToolbarTest, FilesAreAttachedWithTheirTypeAndFoldersAndMissingFilesAreSkipped) {
    connect(ComposeFixture::account(me));
    const std::int64_t draftID = storeDraft(me, composed(me, "Files"));
    const auto window = open(draftID);
    // The folder's name ends in .pdf, so it can only be skipped for being a folder and not for its
    // name.
    std::filesystem::create_directories(files / "folder.pdf");
    const QString notes = QString::fromStdString(write("notes.xyz", "12345"));
    // The same file may be attached twice.
    window->view()->importFiles({notes, QString::fromStdString((files / "folder.pdf").string()),
                                 QString::fromStdString((files / "gone.txt").string()),
                                 QString::fromStdString(write("report.pdf", "%PDF-1.4")), notes});
    // Five paths went in and three remain, in the order given. An unknown extension falls back to
    // application/octet-stream.
    const std::vector<OutgoingAttachment>& attached = window->view()->attachments();
    ASSERT_EQ(attached.size(), 3u);
    EXPECT_EQ(attached[0].filename, "notes.xyz");
    EXPECT_EQ(attached[0].mimeType, "application/octet-stream");
    EXPECT_EQ(attached[0].data, (std::vector<std::uint8_t>{'1', '2', '3', '4', '5'}));
    EXPECT_EQ(attached[1].filename, "report.pdf");
    EXPECT_EQ(attached[1].mimeType, "application/pdf");
    EXPECT_EQ(attached[2].filename, "notes.xyz");

    AttachmentRow* const row = window->view()->attachmentRow();
    EXPECT_TRUE(row->isVisible());
    ASSERT_EQ(row->chips().size(), 3u);
    EXPECT_EQ(row->chips()[1]->findChild<QLabel*>("fileName")->text().toStdString(), "report.pdf");
    EXPECT_FALSE(row->chips()[1]->findChild<QLabel*>("fileSize")->text().isEmpty());

    // Removal goes by position: taking out the first notes.xyz moves report.pdf to the front and
    // keeps the second copy.
    window->view()->removeAttachment(0);
    ASSERT_EQ(window->view()->attachments().size(), 2u);
    EXPECT_EQ(window->view()->attachments()[0].filename, "report.pdf");
    // Moves virtual time on far enough for the window to save the draft by itself. No save is
    // asked for here.
    wait(1.1);
    EXPECT_EQ(savedMessage(draftID).attachments, window->view()->attachments());

    // A folder alone adds nothing and leaves the row hidden.
    const auto empty = open(storeDraft(me, composed(me, "None")));
    empty->view()->importFiles({QString::fromStdString((files / "folder.pdf").string())});
    EXPECT_TRUE(empty->view()->attachments().empty());
    EXPECT_FALSE(empty->view()->attachmentRow()->isVisible());
}

TEST_F(ComposeToolbarTest, ATemplateFillsABlankSubjectKeepsATypedOneAndReplacesTheSelection) {
    connect(ComposeFixture::account(me));
    MailTemplate thanks;
    thanks.name = "Thanks";
    thanks.subject = "Thank you, {first_name}";
    thanks.body = "Dear {name}, thanks!";

    // A subject of only a space counts as blank and is filled in.
    OutgoingMessage blankSubject = composed(me, " ", {});
    blankSubject.to = {MailAddress::make("Joanna Doe", "joanna@example.org")};
    const auto first = open(storeDraft(me, blankSubject));
    // The template goes in at the cursor, so the position decides that it lands before "Hello."
    body(*first)->moveCursor(QTextCursor::Start);
    first->view()->insertTemplate(thanks);
    EXPECT_EQ(subject(*first)->text().toStdString(), "Thank you, Joanna");
    EXPECT_EQ(body(*first)->toPlainText().toStdString(), "Dear Joanna Doe, thanks!Hello.");

    const auto second = open(storeDraft(me, composed(me, "Typed")));
    // textCursor returns a copy, so the selection takes effect only once it is set back. Positions
    // 0 to 5 cover "Hello", and the full stop after it survives the replacement.
    QTextCursor cursor = body(*second)->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    body(*second)->setTextCursor(cursor);
    second->view()->insertTemplate(thanks);
    EXPECT_EQ(subject(*second)->text().toStdString(), "Typed");
    EXPECT_EQ(body(*second)->toPlainText().toStdString(), "Dear ann, thanks!.");
}

TEST_F(ComposeToolbarTest, TheTemplatesMenuListsSavedTemplatesAndSavingKeepsSubjectAndPlainText) {
    connect(ComposeFixture::account(me));
    const auto window = open(storeDraft(me, composed(me, "Weekly update")));
    ComposeToolbar* const toolbar = window->view()->toolbar();
    EXPECT_EQ(menuTexts(toolbar->buildTemplatesMenu()),
              std::vector<std::string>{"Save This Message as a Template\u2026"});

    // The spaces around the name are trimmed, and the template can be read from the model without
    // settling.
    window->view()->saveAsTemplate("  Weekly ");
    ASSERT_EQ(model->templates->size(), 1u);
    EXPECT_EQ(model->templates->front().name, "Weekly");
    EXPECT_EQ(model->templates->front().subject, "Weekly update");
    EXPECT_EQ(model->templates->front().body, "Hello.");
    // Built again because the earlier menu was made before the template existed. The separator and
    // the delete entry appear only now that there is one.
    QMenu* const menu = toolbar->buildTemplatesMenu();
    EXPECT_EQ(menuTexts(menu),
              (std::vector<std::string>{"Weekly", "---", "Save This Message as a Template\u2026",
                                        "Delete Template"}));
    // The submenu is found by position, so the delete entry has to stay last. An action without a
    // submenu returns null here.
    QMenu* const remove = menu->actions().back()->menu();
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(menuTexts(remove), std::vector<std::string>{"Weekly"});
    remove->actions().front()->trigger();
    EXPECT_TRUE(model->templates->empty());
}

TEST_F(ComposeToolbarTest, SendLaterOffersThreePresetsWithTheirTimes) {
    const struct {
        int hour;
        int minute;
        int expectedHour;
        int expectedMinute;
    } cases[] = {{16, 30, 19, 30}, {14, 0, 18, 0}};
    // At 16:30 the preset means three hours on, 19:30. At 14:00 three hours on would be 17:00, but
    // the preset gives 18:00.
    for (const auto& each : cases) {
        // The expected time goes through the same formatter as the title, so the test does not
        // depend on the local time format.
        const QString expected = QStringLiteral("Later today \u00B7 ") +
                                 QString::fromStdString(LocalDateText::abbreviated(
                                     std::chrono::time_point_cast<std::chrono::seconds>(
                                         todayAt(each.expectedHour, each.expectedMinute))));
        EXPECT_EQ(ComposeToolbar::sendLaterTitle(SnoozePreset::laterToday, todayAt(each.hour, each.minute)),
                  expected)
            << each.hour;
    }
    connect(ComposeFixture::account(me));
    const auto window = open(storeDraft(me, composed(me, "Later")));
    const std::vector<std::string> titles = menuTexts(window->view()->toolbar()->buildSendLaterMenu());
    ASSERT_EQ(titles.size(), 3u);
    // These times depend on when the test runs, so only the start of each title is compared; rfind
    // from position 0 returns 0 exactly when the text starts that way.
    EXPECT_EQ(titles[0].rfind("Later today \u00B7 ", 0), 0u);
    EXPECT_EQ(titles[1].rfind("Tomorrow \u00B7 ", 0), 0u);
    EXPECT_EQ(titles[2].rfind("Next week \u00B7 ", 0), 0u);
}

TEST_F(ComposeToolbarTest, SendingNeedsAnOutgoingServerAndARecipient) {
    // The false argument leaves the account without an outgoing server, which is what the first
    // hint is about.
    const AccountConfig receiveOnly = ComposeFixture::account("inbox@example.org", false);
    connect(receiveOnly);
    connect(ComposeFixture::account(me));
    const struct {
        std::string account;
        std::vector<std::string> to;
        bool enabled;
        const char* hint;
    } cases[] = {
        {receiveOnly.email, {"ann@example.org"}, false, "Add an outgoing (SMTP) server to send"},
        {me, {}, false, "Ctrl+Return"},
        {me, {"ann@example.org"}, true, "Ctrl+Return"},
    };
    // The two cases for the same account share one outgoing queue. The one without a recipient has
    // to come first, or the message queued by the other would spoil its expected count of zero.
    for (const auto& each : cases) {
        const auto window = open(storeDraft(each.account, composed(each.account, "Hi", each.to)));
        ComposeToolbar* const toolbar = window->view()->toolbar();
        EXPECT_EQ(toolbar->sendButton()->isEnabled(), each.enabled) << each.account;
        EXPECT_EQ(toolbar->sendLaterButton()->isEnabled(), each.enabled) << each.account;
        EXPECT_EQ(toolbar->hint()->text().toStdString(), each.hint) << each.account;
        // Ctrl+Return sends only while Send is enabled.
        focus(body(*window));
        QTest::keyClick(body(*window), Qt::Key_Return, Qt::ControlModifier);
        settle();
        EXPECT_EQ(window->isVisible(), !each.enabled) << each.account;
        EXPECT_EQ(store->fetchOutgoing(each.account).size(), each.enabled ? 1u : 0u) << each.account;
    }
}

TEST_F(ComposeToolbarTest, SendAndSendLaterCloseTheWindowOnceQueued) {
    const ComposeAccount account = connect(ComposeFixture::account(me));
    const std::int64_t now = storeDraft(me, composed(me, "Now"));
    const auto first = open(now);
    first->view()->toolbar()->sendButton()->click();
    // Send is disabled during the click itself, before the loop has run, so a second click cannot
    // queue the message again.
    EXPECT_FALSE(first->view()->toolbar()->sendButton()->isEnabled());
    settle();
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(store->fetchDraft(now));
    ASSERT_EQ(store->fetchOutgoing(me).size(), 1u);
    // The sent draft was not uploaded to the server's drafts on its way to the queue.
    EXPECT_TRUE(account.imap->calls("appendDraft").empty());

    const std::int64_t later = storeDraft(me, composed(me, "Later"));
    const auto second = open(later);
    // Index 1 is the "Tomorrow" preset.
    second->view()->toolbar()->buildSendLaterMenu()->actions()[1]->trigger();
    settle();
    EXPECT_FALSE(second->isVisible());
    EXPECT_FALSE(store->fetchDraft(later));
    // The first message is still waiting in the queue, so the scheduled one makes two.
    EXPECT_EQ(store->fetchOutgoing(me).size(), 2u);
    EXPECT_EQ(model->status.get().rfind("Will send ", 0), 0u);
}

} // namespace
} // namespace tolvex::test
