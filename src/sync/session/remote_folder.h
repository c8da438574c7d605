// One folder of the server's folder list.
#pragma once

#include "sync/session/folder_role.h"

#include <optional>
#include <string>

namespace tolvex {

struct RemoteFolder {
    // The full server name, hierarchy included.
    std::string name;
    std::optional<FolderRole> role;
    // False for folders that only hold other folders.
    bool selectable = true;

    bool operator==(const RemoteFolder&) const = default;
};

} // namespace tolvex
