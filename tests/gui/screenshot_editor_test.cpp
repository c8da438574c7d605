// Renders the compose editor with its format bar (bold, lists and a link) and the link prompt showing its
// refusal line to build/<type>/screenshots/editor-*.png.
#include "app/theme/theme_settings.h"
#include "gui/compose/editor/compose_text_view.h"
#include "gui/compose/editor/format_bar.h"
#include "gui/compose/editor/link_prompt.h"
#include "gui/compose/editor/rich_text_controller.h"
#include "gui/qt_application.h"
#include "gui/rich_text_editor_support.h"
#include "gui/screenshots.h"
#include "gui/theme/appearance.h"
#include "gui/theme_environment.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace tolvex {
namespace {

using namespace test;
using Kind = RichText::Kind;

// One window serves all three pictures: the formatted text in light, the same text in dark, and
// then the link prompt alone, which is saved without the window around it.
TEST(ScreenshotEditor, EditorAndLinkPrompt) {
    // The temporary settings have to be in place before the appearance is first applied, so that
    // the test doesn't work on the real ones.
    useTemporaryThemeSettings();
    Appearance::instance().apply(AppAppearance::light);
    QWidget window;
    auto* const column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto controller = std::make_shared<RichTextController>();
    auto* const bar = new FormatBar(controller, &window);
    auto* const divider = new QFrame(&window);
    divider->setFrameShape(QFrame::HLine);
    auto* const view = new ComposeTextView(&window);
    // The bar was built with the same controller, so attaching the view here is what connects the
    // bar's buttons to this text.
    controller->setTextView(view);
    column->addWidget(bar);
    column->addWidget(divider);
    column->addWidget(view, 1);
    window.resize(620, 360);

    // Italic and underline are set on plain runs by hand, while bold and links come from helpers.
    RichText::Run italic = plain("italic");
    italic.italic = true;
    RichText::Run underlined = plain("underlined");
    underlined.underline = true;
    // The content mixes paragraphs, an empty line, bullets, numbers, a link and a quote. One
    // numbered item is too long for the 620 pixel window, so the picture shows where its second
    // line starts.
    view->setContent(RichText{{
        block(Kind::paragraph, {plain("Hi Anna, here is the "), bold("plan"), plain(" with "), italic,
                                plain(" and "), underlined, plain(" words.")}),
        paragraph(""),
        item(Kind::bullet, "Book the room"),
        block(Kind::bullet, {plain("Send the "), bold("agenda")}),
        item(Kind::numbered, "Arrive at nine"),
        item(Kind::numbered, "Present the numbers"),
        item(Kind::numbered,
             "A longer item that wraps onto the next line, to show how its second line lines up "
             "with the text of the first"),
        block(Kind::paragraph, {plain("Details: "), linked("example.org/plan", "https://example.org/plan")}),
        item(Kind::quote, "an earlier note"),
    }});
    window.show();
    // A window that isn't exposed yet may not have its final layout, so the test stops here if
    // exposure fails.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    saveScreenshot(window, "editor-formatting");
    Appearance::instance().apply(AppAppearance::dark);
    // The event pass lets updates queued by the change of appearance run before the window is
    // grabbed.
    QApplication::processEvents();
    saveScreenshot(window, "editor-formatting-dark");
    // The light look is restored before the prompt is opened, so its picture is light and the
    // process-wide appearance isn't left dark for later tests.
    Appearance::instance().apply(AppAppearance::light);
    QApplication::processEvents();

    bar->openLinkPrompt();
    // An ftp address is typed because add() turns it down, which brings up the error line that the
    // picture is meant to show.
    QTest::keyClicks(bar->linkPrompt()->field(), QStringLiteral("ftp://files.example.org"));
    bar->linkPrompt()->add();
    ASSERT_TRUE(bar->linkPrompt()->errorShown());
    QApplication::processEvents();
    saveScreenshot(*bar->linkPrompt(), "editor-link-prompt");
}

} // namespace
} // namespace tolvex
