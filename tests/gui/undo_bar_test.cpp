// The undo bar: how long it shows an offer by the setting and the kind of offer, a newer offer's own
// timer, and where Ctrl+Z and the Undo button go.
#include "app/mailbox_fixture.h"
#include "app/theme/palette.h"
#include "gui/list/message_list_body.h"
#include "gui/list/message_list_scroll.h"
#include "gui/list/undo_bar.h"
#include "gui/logic/undo_window.h"
#include "gui/qt_application.h"
#include "gui/screenshots.h"
#include "gui/theme/appearance.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme_environment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;

AppModel::UndoOffer
offer(const std::string& id, const std::string& label,
      AppModel::UndoOffer::Target::Kind kind = AppModel::UndoOffer::Target::Kind::changes) {
    AppModel::UndoOffer made;
    made.id = id;
    made.label = label;
    made.target.kind = kind;
    return made;
}

class UndoBarTest : public ::testing::Test, public MailboxFixture {
protected:
    static void SetUpTestSuite() {
        useTemporaryThemeSettings();
        qtApplication();
    }

    // Offers it on the model and the bar; gives the seconds until the bar dropped it (to 0.1 s).
    double shownFor(UndoBar& bar, const AppModel::UndoOffer& shown) {
        model->undoOffer = shown;
        bar.setOffer(shown);
        loop.runUntilIdle();
        double seconds = 0;
        while (model->undoOffer->has_value() && seconds < 400) {
            loop.advance(100ms);
            seconds += 0.1;
        }
        return std::round(seconds * 10) / 10;
    }
};

// Channels apart by more than a rounding of the drawing.
bool differs(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 12;
}

TEST_F(UndoBarTest, FloatsAsAShadowedPanelWithAFilledUndoButtonInBothLooks) {
    for (const AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        Appearance::instance().apply(look);
        // Over a plain backdrop, as over the rows of the list.
        QWidget backdrop;
        backdrop.setAutoFillBackground(true);
        const QColor ground = resolved(palette::surfaceBase, &backdrop);
        QPalette colours = backdrop.palette();
        colours.setColor(QPalette::Window, ground);
        backdrop.setPalette(colours);
        backdrop.resize(420, 80);
        UndoBar bar(model, &backdrop);
        bar.setOffer(offer("look", "Archived 2 messages"));
        bar.setGeometry(0, 10, 420, bar.sizeHint().height());
        backdrop.show();
        QCoreApplication::processEvents();
        const QImage shot = backdrop.grab().toImage();
        const QRect button = bar.undoButton()->geometry().translated(bar.pos());
        // The button is a filled shape of its own, not text on the panel.
        const QColor panel = shot.pixelColor(bar.pos() + QPoint(UndoBar::outerPadding + 4, bar.height() / 2));
        const QColor buttonFill = shot.pixelColor(button.left() + 4, button.center().y());
        EXPECT_TRUE(differs(buttonFill, panel)) << buttonFill.name().toStdString();
        EXPECT_FALSE(differs(buttonFill, accentTint(&bar))) << buttonFill.name().toStdString();
        // A shadow under the panel sets it off from what lies below.
        const QColor below =
            shot.pixelColor(bar.x() + bar.width() / 2, bar.y() + bar.height() - UndoBar::outerPadding + 3);
        EXPECT_LT(below.lightness(), ground.lightness() - 2) << below.name().toStdString();
        saveScreenshot(backdrop, look == AppAppearance::light ? "undo-bar" : "undo-bar-dark");
    }
    Appearance::instance().apply(AppAppearance::light);
}

TEST_F(UndoBarTest, TheWindowFollowsTheSettingWithinItsBoundsAndSendsStayTen) {
    const struct {
        std::optional<double> setting;
        double seconds;
    } cases[] = {{std::nullopt, 10}, {0, 10}, {4.9, 10}, {301, 10}, {5, 5}, {120, 120}, {300, 300}};
    UndoBar bar(model);
    int next = 0;
    for (const auto& c : cases) {
        if (c.setting) {
            defaults.set("undoWindowSeconds", *c.setting);
        } else {
            defaults.remove("undoWindowSeconds");
        }
        EXPECT_DOUBLE_EQ(shownFor(bar, offer("offer-" + std::to_string(++next), "Archived")), c.seconds)
            << c.setting.value_or(-1);
        EXPECT_DOUBLE_EQ(undoBarWindowSeconds(false, c.setting.value_or(0)), c.seconds);
    }
    defaults.set("undoWindowSeconds", 120);
    EXPECT_DOUBLE_EQ(shownFor(bar, offer("send", "Sending", AppModel::UndoOffer::Target::Kind::send)), 10);
}

TEST_F(UndoBarTest, ANewerOfferKeepsAFullWindowOfItsOwn) {
    UndoBar bar(model);
    const AppModel::UndoOffer first = offer("A", "Archived");
    model->undoOffer = first;
    bar.setOffer(first);
    loop.runUntilIdle();
    loop.advance(3s);
    const AppModel::UndoOffer second = offer("B", "Moved to Trash");
    model->undoOffer = second;
    bar.setOffer(second);
    loop.runUntilIdle();
    // A's window would have ended 10 seconds after A.
    loop.advance(7500ms);
    ASSERT_TRUE(model->undoOffer->has_value());
    EXPECT_EQ(model->undoOffer.get()->id, "B");
    EXPECT_EQ(bar.fullLabel().toStdString(), "Moved to Trash");
    loop.advance(2600ms);
    EXPECT_FALSE(model->undoOffer->has_value());
}

TEST_F(UndoBarTest, CtrlZUndoesTypingInAFocusedFieldAndTheButtonAlwaysTheMailAction) {
    QWidget window;
    auto* const column = new QVBoxLayout(&window);
    auto* const field = new QLineEdit(&window);
    column->addWidget(field);
    auto* const list = new MessageListBody(model, {}, &window);
    column->addWidget(list);
    window.resize(420, 400);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    model->undoOffer = offer("A", "Archived");
    QCoreApplication::processEvents();
    ASSERT_TRUE(list->undoBar()->offer().has_value());

    field->setFocus();
    QTest::keyClicks(field, "abc");
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(model->undoOffer->has_value());
    // The bar's own route for Ctrl+Z takes the field's undo as well.
    QTest::keyClicks(field, "de");
    list->undoBar()->undoFromKeyboard();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(model->undoOffer->has_value());

    // A click on Undo while the caret is in the field undoes the mail action, not the typing.
    QTest::keyClicks(field, "fg");
    list->undoBar()->undoButton()->click();
    EXPECT_EQ(field->text().toStdString(), "fg");
    EXPECT_FALSE(model->undoOffer->has_value());

    // Ctrl+Z with the list focused undoes the mail action.
    model->undoOffer = offer("B", "Moved to Trash");
    QCoreApplication::processEvents();
    list->focusList();
    QTest::keyClick(list->listView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(model->undoOffer->has_value());
}

} // namespace
} // namespace tolvex::test
