// An application model on a manual run loop over a fresh folder in the temporary directory, removed when
// the benchmark ends. For the benchmarks that time the model or what it drives.
#pragma once

#include "app/app_model.h"
#include "platform/async/manual_run_loop.h"
#include "platform/user_defaults.h"

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace tolvex::bench {

class BenchFolder {
public:
    explicit BenchFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~BenchFolder() { std::filesystem::remove_all(path); }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::filesystem::path path;
};

class BenchModel {
public:
    explicit BenchModel(const std::string& name)
        : folder(name), defaults(folder.path / "settings.json"), model(AppModel::make(environment())) {}

    // Destroyed in reverse order: the model first, the folder last.
    BenchFolder folder;
    ManualRunLoop loop;
    UserDefaults defaults;
    const std::shared_ptr<AppModel> model;

private:
    AppModel::Environment environment() {
        AppModel::Environment value;
        value.loop = &loop;
        value.defaults = &defaults;
        value.dataFolder = folder.path;
        return value;
    }
};

} // namespace tolvex::bench
