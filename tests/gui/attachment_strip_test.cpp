// The attachment strip: one chip per file, the "Save All" link from two files on, chips that preview
// through the model (which refuses programs), file type icons, and the decimal size texts.
#include "gui/logic/byte_count_text.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/reader/attachments/attachment_chip.h"
#include "gui/reader/attachments/attachment_strip.h"
#include "gui/screenshots.h"
#include "gui/shell_fixture.h"
#include "gui/theme_environment.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// Checks how attachments are presented, from plain text and icon lookups up to a laid-out strip of
// chips. This helper makes an attachment whose data really has the given size, filled with one
// repeated byte, since the size is taken from the data. The strip builds a chip for each file and
// passes clicks on to the model, which either previews the file or records an error. The view
// tests therefore look at the chips for layout and at the model for the outcome of a click.
MailAttachment file(std::int64_t id, std::string name, std::string type, std::size_t size) {
    return MailAttachment{id, std::move(name), std::move(type), std::vector<std::uint8_t>(size, 'x')};
}

TEST(ByteCountText, DecimalUnitsAsFileManagersShowThem) {
    // Whole numbers are used up to KB and at most one decimal from MB on, with a trailing ".0"
    // dropped. Halves round up, so 12,500 gives 13 KB. Rounding can also change the unit: 999,499
    // stays at 999 KB, but 999,500 would round to 1000 KB and becomes 1 MB.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {12'345, "12 KB"},
        {12'500, "13 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},
        {1'234'567, "1.2 MB"},
        {2'000'000, "2 MB"},
        {45'678'901, "45.7 MB"},
        {3'000'000'000, "3 GB"},
        {1'250'000'000'000, "1.3 TB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(byteCountText(bytes), text) << bytes;
    }
}

TEST(AttachmentIcon, ByExtensionThenMimeTypeThenGenericData) {
    test::qtApplication();
    // The name and the type disagree here. Getting the same icon as a plain "application/pdf"
    // shows that the extension is tried before the type.
    EXPECT_EQ(AttachmentChip::iconName("report.pdf", "application/octet-stream"),
              AttachmentChip::iconName("x", "application/pdf"));
    EXPECT_NE(AttachmentChip::iconName("photo.png", ""), QStringLiteral("application-x-generic"));
    // "notes" has no extension, so the type decides. Only when neither is known, as with "blob"
    // below, is the generic icon used.
    EXPECT_NE(AttachmentChip::iconName("notes", "text/plain"), QStringLiteral("application-x-generic"));
    EXPECT_EQ(AttachmentChip::iconName("blob", "application/x-unheard-of"),
              QStringLiteral("application-x-generic"));
    EXPECT_EQ(AttachmentChip::iconName("blob", ""), QStringLiteral("application-x-generic"));
}

class AttachmentStripView : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useTemporaryThemeSettings(); }
    void SetUp() override { test::qtApplication(); }

    test::ShellFixture fixture;
    QtRunLoop loop;
    // The model is built from the fixture and the loop, so it has to be declared after both.
    // Members are destroyed in reverse order, which means it also goes before them.
    std::shared_ptr<AppModel> model = AppModel::make(fixture.environment(loop));
};

TEST_F(AttachmentStripView, SaveAllShowsFromTwoFilesOn) {
    AttachmentStrip one(model, {file(0, "invoice.pdf", "application/pdf", 12'345)}, Qt::AlignLeft);
    EXPECT_EQ(one.chips().size(), 1u);
    EXPECT_EQ(one.saveAllButton(), nullptr);

    AttachmentStrip two(
        model,
        {file(0, "invoice.pdf", "application/pdf", 12'345), file(1, "photo.jpg", "image/jpeg", 2'400'000)},
        Qt::AlignRight);
    ASSERT_NE(two.saveAllButton(), nullptr);
    EXPECT_EQ(two.saveAllButton()->text(), QStringLiteral("Save All 2…"));
    EXPECT_EQ(two.chips().size(), 2u);
    EXPECT_EQ(two.chips()[0]->toolTip(), QStringLiteral("Click to preview invoice.pdf; more in the menu"));

    // The same strip is given a shorter list, so it must also take the button away again and not
    // only add it when first built.
    two.setFiles({file(0, "invoice.pdf", "application/pdf", 12'345)});
    EXPECT_EQ(two.saveAllButton(), nullptr);
    EXPECT_EQ(two.chips().size(), 1u);
}

TEST_F(AttachmentStripView, TheChipMenuAndClicksGoToTheModel) {
    AttachmentStrip strip(model, {file(0, "setup.exe", "application/x-msdownload", 2'000)}, Qt::AlignLeft);
    strip.resize(400, 60);
    strip.show();
    AttachmentChip* const chip = strip.chips().front();
    const std::unique_ptr<QMenu> menu = chip->makeMenu();
    QStringList titles;
    // Separators have no useful text of their own and are written as "-", so one comparison covers
    // both the titles and the grouping.
    for (QAction* const action : menu->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(titles, (QStringList{"Preview", "Open", "-", "Save As…"}));

    // A program is never previewed; the model says why.
    QTest::mouseClick(chip, Qt::LeftButton, Qt::NoModifier, chip->rect().center());
    // The menu still offers "Preview" for a program, so the refusal comes from the model when the
    // chip is clicked: an error is set and no preview URL appears.
    ASSERT_TRUE(model->lastError.get().has_value());
    EXPECT_NE(model->lastError.get()->find("setup.exe is a program"), std::string::npos);
    EXPECT_FALSE(model->previewURL.get().has_value());
}

TEST_F(AttachmentStripView, ALongNameIsCutInTheMiddleAndTheChipKeepsTheRowWidth) {
    const std::string longName(200, 'n');
    AttachmentStrip strip(
        model, {file(0, longName + ".txt", "text/plain", 10), file(1, "b.png", "image/png", 1'500)},
        Qt::AlignLeft);
    strip.resize(300, 200);
    strip.show();
    // Lets the pending layout run; before that the chips would not have their final positions and
    // widths.
    QCoreApplication::processEvents();
    EXPECT_LE(strip.chips()[0]->width(), 300);
    // The size hint keeps the width the full name would need. Being over 300 while the real width
    // is not shows that the chip was held to the row and did not just happen to fit.
    EXPECT_GT(strip.chips()[0]->sizeHint().width(), 300);
    // The first chip takes up the row, so the short one has to go on the next.
    EXPECT_GT(strip.chips()[1]->y(), strip.chips()[0]->y());
    test::saveScreenshot(strip, "attachment-strip");
}

} // namespace
} // namespace tolvex
