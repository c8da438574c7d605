// A model with one account ("me@example.org") whose open conversation a test sets directly, and the
// messages and bodies to fill it with.
#pragma once

#include "app/accounts/account_config.h"
#include "app/app_model.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/shell_fixture.h"
#include "gui/theme_environment.h"

#include <QCoreApplication>

#include <memory>
#include <optional>
#include <string>

namespace tolvex::test {

struct ConversationFixture {
    static constexpr const char* me = "me@example.org";

    ConversationFixture() {
        qtApplication();
        // The account goes straight into the model with nothing but its address, and no server is
        // connected.
        AccountConfig account;
        account.email = me;
        model->accounts = std::vector<AccountConfig>{account};
    }

    static StoredMessage message(std::int64_t id, std::string fromAddress, std::string fromName = "",
                                 std::string mailbox = "INBOX") {
        StoredMessage made;
        made.id = id;
        made.accountID = me;
        made.mailbox = std::move(mailbox);
        made.uid = id;
        made.fromAddress = std::move(fromAddress);
        made.fromName = std::move(fromName);
        made.subject = "Plans";
        // A higher id is a newer message: id 1 is 29 hours old and id 8 is 22. Ids above 30 would
        // be dated in the future.
        made.date = currentTimestamp() - std::chrono::hours(30 - id);
        return made;
    }
    static StoredBody body(std::int64_t id, std::optional<std::string> text,
                           std::optional<std::string> html = std::nullopt) {
        // messageRowID ties the body to the message with the same id. Text and html may each be
        // absent, which is not the same as blank.
        StoredBody made;
        made.messageRowID = id;
        made.text = std::move(text);
        made.html = std::move(html);
        return made;
    }
    static void settle() {
        // Handling one event can post another, so a single turn may not be enough. Five is a fixed
        // number of turns, not a wait until nothing is left.
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    // The order matters: the model is built from the shell's environment and the loop, so both
    // must come before it, and they are destroyed after it.
    ShellFixture shell;
    QtRunLoop loop;
    std::shared_ptr<AppModel> model = AppModel::make(shell.environment(loop));
};

} // namespace tolvex::test
