// What the reader's tests share: operations that only write down their calls, the locale and zone of
// the expected texts (en_US, Europe/Berlin), and a model with one or two accounts whose list holds the
// messages a test selects.
#pragma once

#include "app/app_model.h"
#include "app/ports/desktop.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/reader/reader_actions.h"
#include "gui/shell_fixture.h"
#include "gui/theme_environment.h"
#include "store/records/stored_message.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvex::test {

// Each call as "name" or "name(argument)".
class RecordingActions final : public ReaderActions {
public:
    // In the order the calls came. Tests compare the whole list, so a repeated or an extra call
    // fails as surely as an absent one.
    std::vector<std::string> calls;

    void archive() override { calls.push_back("archive"); }
    void deleteSelection() override { calls.push_back("deleteSelection"); }
    void toggleFlag() override { calls.push_back("toggleFlag"); }
    void toggleRead() override { calls.push_back("toggleRead"); }
    void copyOpenMessageCode() override { calls.push_back("copyOpenMessageCode"); }
    void loadImagesOnce() override { calls.push_back("loadImagesOnce"); }
    void alwaysLoadImagesFromSender() override { calls.push_back("alwaysLoadImagesFromSender"); }
    void forgetImageSender(const std::string& address) override {
        calls.push_back("forgetImageSender(" + address + ")");
    }
    void dismissFromReplyLists() override { calls.push_back("dismissFromReplyLists"); }
    // The argument is written in its raw form: MailCategory::social gives
    // "moveSendersToTab(social)".
    void moveSendersToTab(MailCategory category) override {
        calls.push_back("moveSendersToTab(" + std::string(toRaw(category)) + ")");
    }
    void unsubscribe() override { calls.push_back("unsubscribe"); }
    void answerInvite(CalendarInvite::Answer answer) override {
        calls.push_back("answerInvite(" + std::string(toRaw(answer)) + ")");
    }
    void openInvitationFile() override { calls.push_back("openInvitationFile"); }
    // The time is kept apart from the text in calls. Both lists grow together, so the first snooze
    // entry in calls belongs to the first element of snoozedUntil, and so on.
    void snooze(Timestamp until, const std::string& label) override {
        snoozedUntil.push_back(until);
        calls.push_back("snooze(" + label + ")");
    }
    void reply(ComposeFactory::Kind kind) override {
        calls.push_back("reply(" + ComposeFactory::toRaw(kind) + ")");
    }
    void editOpenDraft() override { calls.push_back("editOpenDraft"); }
    void clearSelection() override { calls.push_back("clearSelection"); }

    std::vector<Timestamp> snoozedUntil;
};

// The expected texts are American English in Berlin time.
inline void pinReaderLocale() {
    // The C library and ICU keep separate default zones, so both are set. The last argument
    // replaces a TZ that is already in the environment, and tzset() makes the C library read the
    // new one.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // adoptDefault() takes ownership of the zone that createTimeZone() allocates, so nothing is
    // deleted here.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Berlin"));
    // ICU calls return at once when the status passed in already holds an error, so it has to
    // start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
}

// A moment given in Berlin's winter time (UTC+1).
inline Timestamp berlinTime(std::chrono::year_month_day day, int hour, int minute) {
    using namespace std::chrono;
    // The hour may become negative, which moves to the day before in UTC: 0:05 on December 27
    // gives -1 hour and 5 minutes, that is 23:05 UTC on December 26. The fixed hour holds for
    // winter dates; a summer date would be one hour off.
    return time_point_cast<microseconds>(sys_days{day} + hours(hour - 1) + minutes(minute));
}

// Runs the queued model watches and deletes what they replaced.
inline void settle() {
    // Handling one event can post another or call deleteLater(), so a single pass may leave work
    // behind. processEvents() does not carry out deferred deletions, so they are sent explicitly
    // in each round.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Keeps what was put on the clipboard; opens nothing.
class ClipboardDesktop final : public Desktop {
public:
    // One entry for each copy, in order; a later copy does not replace an earlier one.
    std::vector<std::string> copied;

    bool openURL(const std::string&) override { return false; }
    bool openFile(const std::filesystem::path&) override { return false; }
    void copyToClipboard(const std::string& text) override { copied.push_back(text); }
    std::optional<std::filesystem::path> chooseSaveLocation(const std::string&) override {
        // No path, as when the user cancels the dialog.
        return std::nullopt;
    }
    std::vector<std::filesystem::path> chooseFilesToOpen() override { return {}; }
    void setLauncherCount(int) override {}
};

// A real AppModel whose fields the tests set directly, in place of a server or a loaded store. A
// view is built on `model` and follows the assignments; call settle() before looking at the
// result.
struct ReaderModel {
    static constexpr const char* ann = "ann@example.org";
    static constexpr const char* ben = "ben@example.net";

    // The members are already built when this body runs. The locale and the zone are set for the
    // whole process, not just for this object.
    ReaderModel() {
        useTemporaryThemeSettings();
        qtApplication();
        pinReaderLocale();
    }

    // One account (ann) or two (ann, ben); ann sends through an outgoing server.
    void setAccounts(std::size_t count) {
        // There is at least one account: a count of 0 gives ann as well, and a count above 2 still
        // gives two.
        std::vector<AccountConfig> accounts(1);
        accounts[0].email = ann;
        accounts[0].displayName = "Ann Example";
        accounts[0].smtp = ServerEndpoint{"smtp.example.org", 465};
        if (count > 1) {
            accounts.emplace_back();
            accounts[1].email = ben;
            // This is the name that the recipient line shows with two accounts, as in "to Work".
            accounts[1].displayName = "Work";
        }
        model->accounts = accounts;
        // Set after the accounts, so whoever sees the flag finds the list filled.
        model->accountsLoaded = true;
    }

    // A connected account without a server, whose folders carry these roles.
    void setFolders(const std::string& account,
                    const std::vector<std::pair<std::string, std::string>>& namesAndRoles) {
        auto runtime = std::make_shared<AccountRuntime>();
        // The account must already be in the model, so setAccounts() has to come first: the result
        // of findAccount() is dereferenced unchecked.
        runtime->config = *model->findAccount(account);
        for (const auto& [name, role] : namesAndRoles) {
            StoredFolder folder;
            folder.accountID = account;
            folder.name = name;
            folder.role = role;
            runtime->folders.push_back(folder);
        }
        // The map is copied, changed and assigned as a whole, so the change goes through the
        // model's observed value. Other accounts keep their runtimes; an earlier one for the same
        // account is replaced.
        AppModel::Runtimes runtimes = model->runtimes.get();
        runtimes[account] = runtime;
        model->runtimes = runtimes;
    }

    // A read message in ann's INBOX with its uid equal to its id. Tests change single fields
    // afterwards. The date is relative to the clock, so a test that expects "Today" sets its own.
    static StoredMessage message(std::int64_t id, const std::string& subject,
                                 const std::string& fromName = "Chloé Martin",
                                 const std::string& fromAddress = "chloe@example.com") {
        StoredMessage made;
        made.id = id;
        made.accountID = ann;
        made.mailbox = "INBOX";
        made.uid = id;
        made.subject = subject;
        made.fromName = fromName;
        made.fromAddress = fromAddress;
        made.date = currentTimestamp() - std::chrono::minutes(5);
        made.seen = true;
        return made;
    }

    // Lists the messages and selects the ids.
    void show(const std::vector<StoredMessage>& listed, const std::set<std::int64_t>& selected) {
        // The list is set before the selection, so the ids can be found when the selection
        // changes. The ids need not be listed; a test can select an unknown one on purpose.
        model->messages = listed;
        model->selection = selected;
    }

    // Without `html` the body is a plain one. The two counts drive the chip about removed trackers
    // and the entries for loading images.
    static StoredBody body(std::optional<std::string> text, std::optional<std::string> html = std::nullopt,
                           std::int64_t trackers = 0, std::int64_t blocked = 0) {
        StoredBody made;
        made.text = std::move(text);
        made.html = std::move(html);
        made.trackersRemoved = trackers;
        made.remoteBlocked = blocked;
        return made;
    }

    // Runs while `model` is being initialized, so it may use only the members declared before that
    // one.
    AppModel::Environment environment() {
        AppModel::Environment made = fixture.environment(loop);
        made.desktop = desktop;
        return made;
    }

    ShellFixture fixture;
    QtRunLoop loop;
    std::shared_ptr<ClipboardDesktop> desktop = std::make_shared<ClipboardDesktop>();
    // Has to stay the last member: members are initialized in the order of their declaration, and
    // environment() reads the fixture, the loop and the desktop.
    std::shared_ptr<AppModel> model = AppModel::make(environment());
};

} // namespace tolvex::test
