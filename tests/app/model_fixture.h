// A model on a manual run loop, with its settings file and data folder in a temporary folder.
#pragma once

#include "app/app_model.h"
#include "app/ports/mail_notifier.h"
#include "platform/async/manual_run_loop.h"
#include "platform/async/spawn.h"
#include "platform/memory_secret_store.h"
#include "platform/user_defaults.h"
#include "support/temp_dir.h"

#include <memory>

namespace tolvex::test {

// Keeps the row ids whose notifications the model took back; posts nothing.
struct RemovalNotifier final : MailNotifier {
    void notifyNewMail(const std::vector<StoredMessage>&, const std::set<std::int64_t>&,
                       const std::optional<std::string>&) override {}
    void removeDelivered(const std::vector<std::int64_t>& rowIDs) override { removed.push_back(rowIDs); }
    std::vector<std::vector<std::int64_t>> removed;
};

struct ModelFixture {
    TempDir folder;
    ManualRunLoop loop;
    UserDefaults defaults{folder / "settings.json"};
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<RemovalNotifier> notifier = std::make_shared<RemovalNotifier>();

    std::shared_ptr<AppModel> makeModel() {
        AppModel::Environment environment;
        environment.loop = &loop;
        environment.defaults = &defaults;
        environment.dataFolder = folder.path();
        environment.secrets = secrets;
        environment.notifier = notifier;
        return AppModel::make(std::move(environment));
    }
};

// Runs a task of the model to its end on the fixture's loop (jumping over its waits); gives its value.
template <class T> struct Outcome {
    std::optional<T> value;
    std::optional<std::string> error;
    bool done = false;
};

template <class T> Task<void> record(Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        T value = co_await task;
        outcome->value = std::move(value);
    } catch (const std::exception& error) {
        outcome->error = error.what();
    }
    outcome->done = true;
}

inline Task<void> recordVoid(Task<void> task, std::shared_ptr<Outcome<bool>> outcome) {
    try {
        co_await task;
        outcome->value = true;
    } catch (const std::exception& error) {
        outcome->error = error.what();
    }
    outcome->done = true;
}

template <class T> Outcome<T> runToEnd(ManualRunLoop& loop, Task<T> task) {
    auto outcome = std::make_shared<Outcome<T>>();
    spawn(loop, record(std::move(task), outcome));
    loop.runUntil([&] { return outcome->done; });
    return *outcome;
}

inline Outcome<bool> runToEnd(ManualRunLoop& loop, Task<void> task) {
    auto outcome = std::make_shared<Outcome<bool>>();
    spawn(loop, recordVoid(std::move(task), outcome));
    loop.runUntil([&] { return outcome->done; });
    return *outcome;
}

// Counts the notifying writes of one property (one per will/did pair).
template <class Property> struct NotificationCount {
    explicit NotificationCount(Property& property)
        : subscription(property.observe([this](ObservationRegistrar::Phase phase) {
              if (phase == ObservationRegistrar::Phase::didSet) {
                  ++count;
              }
          })) {}
    int count = 0;
    ObservationRegistrar::Subscription subscription;
};

} // namespace tolvex::test
