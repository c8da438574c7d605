// A live push watch on one folder, made by IMAPSession::watch: a stream of change signals and the
// action that ends the watch. Copies share the same stream and stop action.
#pragma once

#include "sync/session/folder_change_stream.h"

#include <functional>
#include <memory>
#include <utility>

namespace tolvex {

struct FolderWatch {
    // One signal each time the server reports a change in the folder; ends when the watch ends.
    std::shared_ptr<FolderChangeStream> changes;
    // Ends the watch and releases its connection; after it the stream has ended. Callable from any
    // thread; blocks until the connection is released.
    std::function<void()> onStop;

    FolderWatch(std::shared_ptr<FolderChangeStream> changes, std::function<void()> onStop)
        : changes(std::move(changes)), onStop(std::move(onStop)) {}

    void stop() const {
        if (onStop)
            onStop();
    }

    // Waits for the next change signal; false once the watch has ended (or `stop` was requested).
    bool nextChange(std::stop_token stop = {}) const { return changes && changes->next(std::move(stop)); }

    // A fresh stream for an implementation to feed.
    static std::shared_ptr<FolderChangeStream> makeChangeStream() {
        return std::make_shared<FolderChangeStream>();
    }
};

} // namespace tolvex
