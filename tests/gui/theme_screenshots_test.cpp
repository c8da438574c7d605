// Every shared control in light, dark and glass, rendered to screenshots for looking at.
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/qt_application.h"
#include "gui/screenshots.h"
#include "gui/theme/appearance.h"
#include "gui/theme/avatar.h"
#include "gui/theme/card_style.h"
#include "gui/theme/chip.h"
#include "gui/theme/round_icon_button.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/tip.h"
#include "gui/theme/tool_button.h"
#include "gui/theme/window_background.h"
#include "gui/theme_environment.h"
#include "platform/async/manual_run_loop.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>

namespace tolvex {
namespace {

using std::chrono::milliseconds;

// Draws one row of controls in three looks and saves a picture of each. Nothing is asserted about
// the pixels, so a wrong colour shows only to someone who opens the images. Each pass sets the
// shared appearance and background first and then builds a new window, because some colours are
// worked out while the controls are constructed. Both settings outlast the test, which ends on
// light with glass.
class ThemeScreenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useTemporaryThemeSettings(); }
    ManualRunLoop loop;
};

TEST_F(ThemeScreenshots, AllControls) {
    // The first item ends the picture's name, as in theme_controls_glass; glass is drawn with the
    // light appearance.
    for (const auto& [name, look, background] :
         {std::tuple{"light", AppAppearance::light, WindowBackgroundStyle::gradient},
          std::tuple{"dark", AppAppearance::dark, WindowBackgroundStyle::gradient},
          std::tuple{"glass", AppAppearance::light, WindowBackgroundStyle::glass}}) {
        Appearance::instance().apply(look);
        ThemeSettings::shared().background = background;
        // Lives for one pass and deletes its child widgets with it, so no control carries over
        // into the next look.
        QWidget window;
        window.resize(520, 160);
        // Created before the card, so it lies beneath it: siblings stack in the order they are
        // made.
        auto* const backdrop = new WindowBackground(&window);
        backdrop->setGeometry(window.rect());
        auto* const card = new CardStyle([] { return surfaceColor(ThemeSettings::shared()); }, &window);
        card->setGeometry(10, 10, 500, 140);
        auto* const row = new QHBoxLayout(card->content());
        // Each kind of button comes twice, with its first flag false and then true, to show both
        // states side by side.
        row->addWidget(new RoundIconButton(loop, "chevron.left", QStringLiteral("Back"), false, true,
                                           Tip::Anchor::center, [] {}));
        row->addWidget(new RoundIconButton(loop, "flag.fill", QStringLiteral("Flag"), true, true,
                                           Tip::Anchor::center, [] {}));
        row->addWidget(
            new ToolButton(loop, "trash", QStringLiteral("Delete"), false, true, Tip::Anchor::center, [] {}));
        row->addWidget(
            new ToolButton(loop, "tray", QStringLiteral("Inbox"), true, true, Tip::Anchor::center, [] {}));
        // The colour is resolved against the card here, once, so the look must already be applied.
        row->addWidget(new Chip(QStringLiteral("Agent"), std::string("sparkles"), resolved(flagColor, card)));
        row->addWidget(new Chip(QStringLiteral("No icon"), std::nullopt, primaryText(card, 0.7)));
        row->addWidget(new Avatar("Ann Lee", "ann@example.org", 36));
        // With no name, the avatar has only the address to go by, and this one is also given a
        // colour of its own.
        row->addWidget(new Avatar("", "bob.stone@example.org", 36, QColor(0x1F, 0x7A, 0xEC)));
        window.show();
        test::saveScreenshot(window, std::string("theme_controls_") + name);
    }
}

} // namespace
} // namespace tolvex
