// The first run's pages, the demo complete on its page, in light and dark, rendered for looking at.
#include "gui/onboarding_fixture.h"
#include "gui/screenshots.h"
#include "gui/theme/appearance.h"

namespace tolvex {
namespace {

using test::account;
using test::OnboardingViewTest;

// Saves a picture of the five pages in each look, taking every picture before the action that
// leaves its page. A new view is made for each look, and the light look is put back at the end.
TEST_F(OnboardingViewTest, EachPageLightAndDark) {
    for (const auto& [name, look] :
         {std::pair{"light", AppAppearance::light}, std::pair{"dark", AppAppearance::dark}}) {
        Appearance::instance().apply(look);
        const auto made = view();
        const char* pages[] = {"welcome", "promise", "notifications", "accounts", "ready"};
        for (int index = 0; index < 5; ++index) {
            test::saveScreenshot(*made, std::string("onboarding-") + pages[index] + "-" + name);
            if (index == 3) {
                // Adding an account is what leaves this page, so no button is pressed.
                model_->accounts = {account("ann@example.org")};
                settle();
            } else if (index == 2) {
                press(*made, "Allow Notifications");
            } else if (index < 4) {
                press(*made, "Continue");
            }
        }
        // The second look has to start without an account again.
        model_->accounts = {};
        settle();
    }
    Appearance::instance().apply(AppAppearance::light);
}

} // namespace
} // namespace tolvex
