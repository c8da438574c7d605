/*
 * Passes the lines of a later start to the running instance over a local socket. The sending side,
 * handOff, uses plain blocking socket calls, while the serving side runs on Qt's event loop, from
 * listen through accept to a Request per connection. Both sides check the other's uid and share
 * one format: lines, then an empty line, answered by "ok" and a newline.
 */
#include "gui/system/single_instance.h"

#include "platform/log.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace tolvex {

namespace {

constexpr int requestTimeoutMs = 5000;
constexpr std::size_t maximumConnections = 8;

bool hasControlCharacters(const std::string& line) {
    // The cast keeps UTF-8 bytes from 0x80 up from turning negative where char is signed and
    // passing for control characters.
    return std::any_of(line.begin(), line.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Gives nullopt when the lookup fails. That never equals a uid, so both callers treat an unknown
// peer like another user.
std::optional<uid_t> peerUid(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the process.
        const ssize_t count = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

std::filesystem::path SingleInstance::socketPath(const std::filesystem::path& dataFolder) {
    return dataFolder / "instance.sock";
}

bool SingleInstance::handOff(const std::filesystem::path& socket, const std::vector<std::string>& lines,
                             std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // The terminating zero must fit too: with Linux's 108-byte field, 107 bytes pass and 108 do
    // not.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return false;
    }
    // Once connected, an instance is known to exist, so failures from here on throw; false is kept
    // for nobody listening.
    if (peerUid(fd) != getuid()) {
        throw NoAnswer("The running Tolvex Mail belongs to another user.");
    }
    std::string request;
    for (const std::string& line : lines) {
        // A newline counts as a control character, so no line can split in two. An empty one would
        // end the request early.
        if (!line.empty() && !hasControlCharacters(line)) {
            request += line + "\n";
        }
    }
    // With no lines left this is the whole request, and it still gets an answer.
    request += "\n";
    if (!writeAll(fd, request)) {
        throw NoAnswer("The running Tolvex Mail did not take the request.");
    }
    std::string answer;
    // One deadline covers the whole answer, so a peer sending single bytes cannot stretch the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (answer.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        // The check on the time left comes first because poll takes a negative timeout as waiting
        // forever.
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            throw NoAnswer("The running Tolvex Mail did not answer.");
        }
        char buffer[64];
        const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0) {
            throw NoAnswer("The running Tolvex Mail did not answer.");
        }
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    if (answer.substr(0, answer.find('\n')) != "ok") {
        throw NoAnswer("The running Tolvex Mail did not answer.");
    }
    return true;
}

// One caller's request, read until its empty line: the lines kept, the bytes seen.
struct SingleInstance::Request {
    std::vector<std::string> lines;
    std::string current;
    std::size_t bytes = 0;
    bool done = false;

    // Keeps its state between calls, so a line may arrive in pieces. For "activate\n\n" the ninth
    // byte stores the line, and the tenth finds current empty and sets done.
    void take(const QByteArray& data) {
        for (const char c : data) {
            if (done) {
                return;
            }
            // Dropped bytes count as well, so a line whose newline falls past the limit is dropped
            // whole.
            ++bytes;
            if (c == '\n') {
                if (current.empty()) {
                    done = true;
                } else if (bytes <= maximumBytes && lines.size() < maximumLines) {
                    lines.push_back(std::move(current));
                }
                // A moved-from string has no specified content, so it is emptied before the next
                // line.
                current.clear();
            } else if (bytes <= maximumBytes) {
                current.push_back(c);
            } else {
                // Past the limit only the end of the request is looked for.
                current = "-";
            }
        }
    }
};

SingleInstance::SingleInstance(std::filesystem::path socket,
                               std::function<void(std::vector<std::string>)> onLines)
    : socket_(std::move(socket)), onLines_(std::move(onLines)), server_(new QLocalServer(this)) {
    // Must be set before listening, since the access rights are applied when the socket is
    // created.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(static_cast<int>(maximumConnections));
    connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
}

SingleInstance::~SingleInstance() = default;

// Call it only after handOff returned false: the retry deletes the socket file whoever made it,
// which would cut a live instance off from later starts.
bool SingleInstance::listen() {
    const QString name = QString::fromStdString(socket_.string());
    if (server_->listen(name)) {
        return true;
    }
    // Nobody answered there (the caller asked first): a file left behind by an instance that ended.
    QLocalServer::removeServer(name);
    if (server_->listen(name)) {
        return true;
    }
    Log::warning("Cannot listen for later starts of Tolvex Mail: " + server_->errorString().toStdString());
    return false;
}

void SingleInstance::accept() {
    // Several callers may be waiting behind one signal, so the queue is emptied.
    while (QLocalSocket* const caller = server_->nextPendingConnection()) {
        if (peerUid(static_cast<int>(caller->socketDescriptor())) != getuid()) {
            caller->abort();
            caller->deleteLater();
            continue;
        }
        // Shared with the readyRead handler, which keeps it alive from one piece of data to the
        // next.
        auto request = std::make_shared<Request>();
        auto* const timeout = new QTimer(caller);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, caller, [caller] { caller->abort(); });
        // Runs from acceptance and is not restarted by data, so the whole request has 5000 ms. The
        // abort leads to disconnected, which deletes the caller and this timer with it.
        timeout->start(requestTimeoutMs);
        connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
        connect(caller, &QLocalSocket::readyRead, this, [this, caller, request, timeout] {
            if (request->done) {
                caller->readAll();
                return;
            }
            request->take(caller->readAll());
            if (!request->done) {
                return;
            }
            timeout->stop();
            // Answered before onLines_ runs, so the waiting process is not held up by what the
            // lines set off.
            caller->write("ok\n");
            caller->flush();
            caller->disconnectFromServer();
            if (onLines_) {
                onLines_(std::move(request->lines));
            }
        });
    }
}

} // namespace tolvex
