// The one-shot HTTP receiver behind an OAuth loopback redirect address: a TCP listener on 127.0.0.1 on a
// port the system picks. Every complete request gets a short HTML page; a GET of the redirect path
// whose query carries the expected state and a code (or a provider error) ends the sign-in, anything
// else (an icon request, another path, a wrong or missing state) changes nothing. A request is read up
// to the end of its header, within a size and a time limit; one cut short or too large is refused.
// At most a few connections wait at once, and when the process runs out of descriptors the listener
// rests a moment instead of spinning. The result goes to the one caller of waitForCode; a result that
// arrives before the wait has begun is kept for it.
//
// Shared by std::shared_ptr. One thread of its own serves the listener and its connections; cancel may
// be called from any thread; waitForCode blocks its caller (run it on a worker). The listener closes as
// soon as the wait ends, and at the latest when the object is destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>

namespace tolvex {

class LoopbackReceiver {
public:
    // Listens on 127.0.0.1 with a system-chosen port. Throws OAuthError "Could not open the local sign-in
    // receiver: " and the reason when it cannot.
    explicit LoopbackReceiver(std::string expectedState, std::string redirectPath = "/");
    LoopbackReceiver(const LoopbackReceiver&) = delete;
    LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;
    ~LoopbackReceiver();

    // The port to put into the redirect address.
    std::uint16_t port() const { return port_; }

    // Returns the authorization code. Throws OAuthError with the provider's error text (its
    // "error_description", else its "error"), OAuthError "Sign-in timed out." when nothing arrives within
    // `timeout` (on the continuous clock), and CancellationError when `stop` is requested or cancel() is
    // called. The listener is closed when it returns.
    std::string waitForCode(std::chrono::milliseconds timeout, std::stop_token stop = {});

    // Closes the listener; a wait still going ends with CancellationError. Idempotent; any thread.
    void cancel();

    // The result of reading one request: the code, or why it is not (or not a good) redirect.
    struct Redirect {
        std::optional<std::string> code;
        std::string failure;
    };
    static constexpr const char* notARedirect = "not a sign-in redirect";
    static Redirect parseRedirect(const std::string& request, const std::string& expectedState,
                                  const std::string& redirectPath = "/");
    // The complete HTTP response for a parsed request.
    static std::string answer(const Redirect& redirect);

private:
    struct Code {
        std::string code;
    };
    struct Failure {
        std::string message;
    };
    struct Cancelled {};
    using Outcome = std::variant<Code, Failure, Cancelled>;

    void serve();
    void handleRequest(const std::string& request, int socket);
    void deliver(Outcome outcome);
    void wake() const;

    const std::string expectedState_;
    const std::string redirectPath_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    int wakeFd_ = -1;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool finished_ = false;
    // The result not yet taken by a wait.
    std::optional<Outcome> outcome_;
    bool closeRequested_ = false;
    bool listenerClosed_ = false;
    bool stopping_ = false;

    std::thread thread_;
};

} // namespace tolvex
