// A Secret Service of the test's own: a private D-Bus session bus with an unlocked gnome-keyring on it,
// its keyring files in a temporary folder, so tests never touch (or lock) anybody else's keyring.
#pragma once

#include "support/temp_dir.h"

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace tolvex::test {

class PrivateKeyring {
public:
    // Whether dbus-daemon and gnome-keyring-daemon are installed.
    static bool available();

    // Starts the bus at <runtime folder>/bus and the keyring on it (unlocked, with a "login" keyring as
    // the default), and sets this process's DBUS_SESSION_BUS_ADDRESS to it. Throws std::runtime_error
    // when either does not come up within 10 s.
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    const std::string& busAddress() const { return busAddress_; }
    // The folder that holds the "bus" socket, as $XDG_RUNTIME_DIR would.
    std::filesystem::path runtimeFolder() const { return folder_ / "run"; }

private:
    void stop() noexcept;

    TempDir folder_;
    std::string busAddress_;
    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
};

} // namespace tolvex::test
