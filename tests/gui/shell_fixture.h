// A delegate over a model whose settings, data folder, runtime folder and secrets are all the test's.
#pragma once

#include "app/ports/mail_notifier.h"
#include "gui/app_delegate.h"
#include "platform/memory_secret_store.h"
#include "platform/user_defaults.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::test {

// Writes down what launch does to the notifier, in order.
struct RecordingNotifier final : MailNotifier {
    // Keeps a reference, so the journal must outlive the notifier; tests add their own steps to
    // the same journal to get one common order.
    explicit RecordingNotifier(std::vector<std::string>& journal) : journal(journal) {}
    void notifyNewMail(const std::vector<StoredMessage>&, const std::set<std::int64_t>&,
                       const std::optional<std::string>&) override {}
    void becomeResponder() override { journal.push_back("notification responder"); }
    void setCategories(const std::vector<NotificationCategory>& given) override {
        // The entry records whether both callbacks were already set at this moment; with either
        // one unset it reads "categories", and a comparison with the longer text fails.
        journal.push_back(onOpen && onCopyCode ? "categories after callbacks" : "categories");
        categories = given;
    }
    std::vector<std::string>& journal;
    std::vector<NotificationCategory> categories;
};

// Member order matters: the settings path is built from the folder, and the notifier takes a
// reference to the journal. Create the fixture before the delegate, since the constructor sets the
// environment variables that point at its folders.
struct ShellFixture {
    TempDir folder;
    UserDefaults defaults{folder / "settings.json"};
    std::vector<std::string> journal;
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>(journal);

    ShellFixture() {
        std::filesystem::create_directories(folder / "runtime");
        // The XDG rules require a runtime folder that only its owner can access.
        std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
        setenv("TOLVEX_DATA_DIR", (folder / "data").c_str(), 1);
        std::filesystem::create_directories(folder / "data");
    }

    AppModel::Environment environment(RunLoop& loop) {
        AppModel::Environment made;
        // The loop and the defaults are passed as plain pointers, so both must outlive whatever is
        // built from this environment.
        made.loop = &loop;
        made.defaults = &defaults;
        made.dataFolder = folder / "data";
        made.secrets = std::make_shared<MemorySecretStore>();
        made.notifier = notifier;
        return made;
    }
};

} // namespace tolvex::test
