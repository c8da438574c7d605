// The add-account sheet in its main states, light and dark, rendered to screenshots for looking at.
#include "app/model_fixture.h"
#include "gui/qt_application.h"
#include "gui/screenshots.h"
#include "gui/setup/add_account_sheet.h"
#include "gui/theme/appearance.h"
#include "gui/theme_environment.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// Each of the four states gets its own fixture, model and sheet under each of the two looks, so
// eight images are saved and nothing typed or set in one state reaches the next.
TEST(AddAccountScreenshots, EachStateInBothLooks) {
    test::useTemporaryThemeSettings();
    test::qtApplication();
    struct State {
        const char* name;
        std::optional<MailProvider> provider;
        bool googleID;
        bool serversWithError;
    };
    const State states[] = {
        {"none", std::nullopt, true, false},
        {"gmail_without_id", MailProvider::gmail, false, false},
        {"icloud", MailProvider::icloud, false, false},
        {"servers_error", MailProvider::other, false, true},
    };
    for (const auto& [lookName, look] :
         {std::pair{"light", AppAppearance::light}, std::pair{"dark", AppAppearance::dark}}) {
        // Applied before the sheets of this round are built, so they are constructed under the
        // look they are drawn in.
        Appearance::instance().apply(look);
        for (const State& state : states) {
            test::ModelFixture fixture;
            AppModel::Environment environment = fixture.makeModel()->environment();
            const bool googleID = state.googleID;
            // Replaces only the build values; the rest of the environment comes from the fixture's
            // model. The lambda keeps its own copy of the flag, and an unknown key gives nullopt,
            // as a key left out of the build does.
            environment.buildValue = [googleID](const std::string& key) -> std::optional<std::string> {
                if (key == "TolvexGoogleClientID" && googleID) {
                    return "gid";
                }
                if (key == "TolvexSiteHost") {
                    return "tolvex.example";
                }
                return std::nullopt;
            };
            const auto model = AppModel::make(environment);
            model->addAccountProvider = state.provider;
            AddAccountSheet sheet(model);
            if (state.serversWithError) {
                sheet.findChild<QLineEdit*>("email")->insert("ann@company.example");
                // Written straight into the form, so no login runs. changed() is then called by
                // hand, and the events below are processed before the picture is taken.
                sheet.form()->error = "Could not sign in: Connection refused";
                sheet.form()->changed();
            }
            sheet.show();
            QApplication::processEvents();
            // For example "add_account_icloud_dark": the state's name keeps the four apart, the
            // look's name the two rounds.
            test::saveScreenshot(sheet, std::string("add_account_") + state.name + "_" + lookName);
        }
    }
}

} // namespace
} // namespace tolvex
