#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace tolvex {

// One running window app per data folder: the first listens on "instance.sock" there; a later start
// hands its lines (mail links, or "activate") to it, one per line ended by an empty line, waits for
// "ok" and ends. Only processes of the same user are heard: the socket is the user's own and each
// caller's uid is checked. Of one request, lines past the 100th and bytes past 64 KiB are dropped.
class SingleInstance final : public QObject {
public:
    static constexpr std::size_t maximumLines = 100;
    static constexpr std::size_t maximumBytes = 64 * 1024;

    // A running instance took the connection but did not answer.
    class NoAnswer : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static std::filesystem::path socketPath(const std::filesystem::path& dataFolder);

    // Hands the lines to the instance listening on `socket`; false when none listens there (no file,
    // or a stale one). Lines with control characters are left out. Blocking; needs no QApplication.
    // Throws NoAnswer when an instance took the lines but did not say "ok" in time, or runs as another
    // user.
    static bool handOff(const std::filesystem::path& socket, const std::vector<std::string>& lines,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Serves `socket` (not listening yet); `onLines` gets each request's lines on the main thread.
    SingleInstance(std::filesystem::path socket, std::function<void(std::vector<std::string>)> onLines);
    ~SingleInstance() override;

    // Listens, replacing a stale socket file; false (with the reason logged) when that fails.
    bool listen();

private:
    struct Request;
    void accept();

    std::filesystem::path socket_;
    std::function<void(std::vector<std::string>)> onLines_;
    QLocalServer* server_ = nullptr;
};

} // namespace tolvex
