// The push watch of one folder on a connection of its own: a thread signs in, opens the folder, idles
// (renewed every 285 seconds) and turns every EXISTS, EXPUNGE, VANISHED or FETCH the server sends into
// one signal of the change stream. A lost connection is opened again after a growing, jittered wait
// (1 second up to 120); the stream goes on. A session that ends within a minute of opening has not
// shown that the server works: it counts as a failed attempt, so the waits keep growing. `stop` ends
// the thread, closes the connection and finishes the stream.
#pragma once

#include "net/imap/imap_client.h"
#include "sync/session/folder_change_stream.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tolvex {

class IMAPPushWatch {
public:
    // Opens the first connection and starts idling before it returns; throws its error otherwise.
    // `timeScale` shortens every wait of the reconnect rules (tests run a minute in a few seconds).
    IMAPPushWatch(std::shared_ptr<IMAPClient> client, std::string wireFolder,
                  std::shared_ptr<FolderChangeStream> changes, double timeScale = 1.0);
    ~IMAPPushWatch();
    IMAPPushWatch(const IMAPPushWatch&) = delete;
    IMAPPushWatch& operator=(const IMAPPushWatch&) = delete;

    // Idempotent; callable from any thread.
    void stop() noexcept;

    // Whether one untagged response line signals a change in the folder.
    static bool signalsChange(std::string_view line);

private:
    std::shared_ptr<IMAPConnection> openIdling();
    void run(std::shared_ptr<IMAPConnection> connection);
    // Idles on `connection` until it fails or the watch stops.
    void idle(IMAPConnection& connection);
    bool sleepUnlessStopped(std::chrono::milliseconds wait);
    std::chrono::milliseconds reconnectDelay(int failures) const;

    std::shared_ptr<IMAPClient> client_;
    std::string folder_;
    std::shared_ptr<FolderChangeStream> changes_;
    const double timeScale_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::shared_ptr<IMAPConnection> current_;
    std::thread thread_;
};

} // namespace tolvex
