// Compose windows over the model of the compose suites: a real store and syncers over scripted servers,
// on virtual time. `settle` runs the model's loop and Qt's queued calls until both are quiet.
#pragma once

#include "app/compose_fixture.h"
#include "gui/compose/compose_body.h"
#include "gui/compose/compose_header.h"
#include "gui/compose/compose_view.h"
#include "gui/compose/compose_window.h"
#include "gui/compose/editor/compose_text_view.h"
#include "gui/qt_application.h"
#include "gui/theme_environment.h"
#include "store/records/draft_record.h"

#include <QApplication>
#include <QLineEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tolvex::test {

class ComposeWindowFixture : public ::testing::Test, public ComposeFixture {
protected:
    static void SetUpTestSuite() {
        useTemporaryThemeSettings();
        qtApplication();
    }

    void settle() {
        for (int round = 0; round < 20; ++round) {
            const std::size_t ran = loop.runUntilIdle();
            QCoreApplication::processEvents();
            if (ran == 0 && loop.runUntilIdle() == 0) {
                return;
            }
        }
    }
    // Moves virtual time on by `seconds`, running what falls due on the way.
    void wait(double seconds) {
        loop.advance(std::chrono::duration_cast<RunLoop::Duration>(std::chrono::duration<double>(seconds)));
        settle();
    }

    std::int64_t storeDraft(const std::string& email, const OutgoingMessage& message) {
        return *store->saveDraft(DraftRecord(std::nullopt, email, message.jsonPayload(), std::nullopt)).id;
    }
    OutgoingMessage savedMessage(std::int64_t draftID) {
        return OutgoingMessage::fromJsonPayload(store->fetchDraft(draftID)->payload);
    }

    // A shown window whose draft has loaded.
    std::unique_ptr<ComposeWindow> open(std::int64_t draftID) {
        auto window = std::make_unique<ComposeWindow>(model, draftID);
        window->show();
        settle();
        return window;
    }

    static QLineEdit* field(ComposeWindow& window, ComposeView::Field which) {
        return window.view()->header()->field(which);
    }
    static QLineEdit* subject(ComposeWindow& window) { return window.view()->header()->subjectField(); }
    static QTextEdit* body(ComposeWindow& window) { return window.view()->body()->textView(); }
    // Gives the field keyboard focus in its (active) window.
    static void focus(QWidget* widget) {
        QApplication::setActiveWindow(widget->window());
        widget->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
    }
};

} // namespace tolvex::test
