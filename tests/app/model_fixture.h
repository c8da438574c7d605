// A model on a manual run loop, with its settings file and data folder in a temporary folder.
#pragma once

#include "app/app_model.h"
#include "platform/async/manual_run_loop.h"
#include "platform/memory_secret_store.h"
#include "platform/user_defaults.h"
#include "support/temp_dir.h"

#include <memory>

namespace tolvex::test {

struct ModelFixture {
    TempDir folder;
    ManualRunLoop loop;
    UserDefaults defaults{folder / "settings.json"};
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();

    std::shared_ptr<AppModel> makeModel() {
        AppModel::Environment environment;
        environment.loop = &loop;
        environment.defaults = &defaults;
        environment.dataFolder = folder.path();
        environment.secrets = secrets;
        return AppModel::make(std::move(environment));
    }
};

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
