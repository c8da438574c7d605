// A model whose accounts are connected without a server: each runtime holds only its configuration and
// folder list, which is all the sidebar reads of it.
#pragma once

#include "app/model_fixture.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvex::test {

struct SidebarFixture {
    using Folders = std::vector<std::pair<std::string, std::optional<std::string>>>;

    static AccountConfig account(const std::string& email, const std::string& displayName = {}) {
        AccountConfig made;
        made.email = email;
        made.displayName = displayName;
        return made;
    }

    void addAccounts(const std::vector<AccountConfig>& accounts) {
        model->accounts = accounts;
        model->accountsLoaded = true;
    }

    void connect(const AccountConfig& config, const Folders& folders) {
        auto runtime = std::make_shared<AccountRuntime>();
        runtime->config = config;
        for (const auto& [name, role] : folders) {
            StoredFolder folder;
            folder.accountID = config.email;
            folder.name = name;
            folder.role = role;
            runtime->folders.push_back(folder);
        }
        model->runtimes.mutate([&](AppModel::Runtimes& runtimes) { runtimes[config.email] = runtime; });
    }

    void setUnread(const FolderRef& ref, std::int64_t count) {
        model->unread.mutate([&](auto& counts) { counts[ref] = count; });
    }

    ModelFixture base;
    std::shared_ptr<AppModel> model = base.makeModel();
};

} // namespace tolvex::test
