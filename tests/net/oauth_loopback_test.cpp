/*
 * Checks the receiver that listens on a loopback port for the redirect ending a sign-in. Most
 * tests wait for the code on a second thread while curl plays the browser, then compare the page
 * the browser saw with what the waiting side got. A code, a provider's error, a timeout, a cancel
 * and a stop request can each end the wait, and the tests probe the port afterwards to see that
 * the listener has closed. The parser is also tested directly, with raw request texts.
 */
#include "net/http/loopback_receiver.h"
#include "net/http/oauth_error.h"
#include "platform/cancellation_error.h"
#include "support/peer_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvex {
namespace {

using namespace std::chrono_literals;

// Plays the browser: one request with curl, the whole answer (status line, header, page) returned.
std::string browse(const LoopbackReceiver& receiver, const std::string& target) {
    const std::string address = "http://127.0.0.1:" + std::to_string(receiver.port()) + target;
    // The quoting is needed because the targets contain &, which the shell would otherwise take as
    // the end of the command.
    return test::runCommand("curl -s -i --max-time 30 " + test::shellQuote(address)).output;
}

// Cuts out the text between the end of the paragraph's style and the last closing tag. Without
// such a page it returns the whole answer with a prefix, so a failed comparison shows what really
// came.
std::string pageMessage(const std::string& answer) {
    const std::string open = "margin:40px\">";
    const auto begin = answer.find(open);
    const auto end = answer.rfind("</p>");
    if (begin == std::string::npos || end == std::string::npos) {
        return "(no page) " + answer;
    }
    return answer.substr(begin + open.size(), end - begin - open.size());
}

// Opens a new connection and drops it without sending anything, which shows whether a listener is
// still there.
bool accepts(std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

const std::string notRedirectPage =
    "Sign-in did not complete: not a sign-in redirect. You can close this tab.";

TEST(LoopbackReceiver, IgnoresOtherRequestsAndReturnsTheCodeOfTheRedirect) {
    LoopbackReceiver receiver("s");
    // The wait runs on its own thread because browse() blocks this one until curl has its answer.
    auto code = std::async(std::launch::async, [&] { return receiver.waitForCode(120s); });

    EXPECT_EQ(pageMessage(browse(receiver, "/favicon.ico")), notRedirectPage);
    EXPECT_EQ(pageMessage(browse(receiver, "/?code=c&state=wrong")), notRedirectPage);
    EXPECT_EQ(pageMessage(browse(receiver, "/?code=c")), notRedirectPage);
    // After three requests that are no redirect for this sign-in, the wait must still be running.
    EXPECT_EQ(code.wait_for(200ms), std::future_status::timeout);

    const std::string answer = browse(receiver, "/?code=c&state=s");
    EXPECT_EQ(pageMessage(answer), "Signed in. You can close this tab and return to Tolvex Mail.");
    EXPECT_EQ(code.get(), "c");
    EXPECT_FALSE(accepts(receiver.port()));

    // Skips the four characters of the blank line that ends the header. Content-Length must equal
    // the bytes that follow it.
    const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
    EXPECT_NE(answer.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"));
    EXPECT_TRUE(body.starts_with("<!doctype html><meta charset=utf-8><title>Tolvex Mail</title><p style=\""
                                 "font:16px -apple-system,sans-serif;margin:40px\">"));
}

TEST(LoopbackReceiver, KeepsARedirectThatArrivesBeforeTheWait) {
    LoopbackReceiver receiver("s");
    EXPECT_EQ(pageMessage(browse(receiver, "/?code=early&state=s")),
              "Signed in. You can close this tab and return to Tolvex Mail.");
    // A second redirect after the first changes nothing.
    (void)browse(receiver, "/?code=late&state=s");
    // The code was there before the wait began, so the call must return far sooner than its 120
    // seconds. The bound of 30 leaves room for a slow machine.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(receiver.waitForCode(120s), "early");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST(LoopbackReceiver, EndsTheWaitWithTheProvidersErrorShownEscaped) {
    LoopbackReceiver receiver("s");
    auto wait = std::async(std::launch::async, [&] { return receiver.waitForCode(120s); });
    // The description decodes to a<b&c. The page must show it escaped, or the browser would read
    // it as markup, while the exception carries the plain text.
    const std::string answer = browse(receiver, "/?error=access_denied&error_description=a%3Cb%26c&state=s");
    EXPECT_EQ(pageMessage(answer), "Sign-in did not complete: a&lt;b&amp;c. You can close this tab.");
    try {
        (void)wait.get();
        ADD_FAILURE() << "no error";
    } catch (const OAuthError& error) {
        EXPECT_STREQ(error.what(), "a<b&c");
    }
}

TEST(LoopbackReceiver, ReadsRedirectsAsTheProviderSendsThem) {
    // Of two codes the first wins, and %2F is decoded while a plus sign stays a plus sign. An
    // error counts only with the right state, and the state is compared with regard to case. Other
    // paths, other methods and broken or empty requests all give the same failure text.
    const struct {
        std::string request;
        std::optional<std::string> code;
        std::string failure;
    } cases[] = {
        {"GET /?code=c&state=s HTTP/1.1\r\nHost: x\r\n\r\n", "c", ""},
        {"GET /?code=one&code=two&state=s HTTP/1.1\r\n\r\n", "one", ""},
        {"GET /?code=a%2Fb+c&state=s HTTP/1.1\r\n\r\n", "a/b+c", ""},
        {"GET /cb?code=c&state=s HTTP/1.1\r\n\r\n", std::nullopt, "not a sign-in redirect"},
        {"GET /?error=access_denied&state=s HTTP/1.1\r\n\r\n", std::nullopt, "access_denied"},
        {"GET /?error=x&error_description=Denied%20by%20user&state=s HTTP/1.1\r\n\r\n", std::nullopt,
         "Denied by user"},
        {"GET /?error=access_denied HTTP/1.1\r\n\r\n", std::nullopt, "not a sign-in redirect"},
        {"GET /?code=c&state=S HTTP/1.1\r\n\r\n", std::nullopt, "not a sign-in redirect"},
        {"GET /?state=s HTTP/1.1\r\n\r\n", std::nullopt, "not a sign-in redirect"},
        {"POST /?code=c&state=s HTTP/1.1\r\n\r\n", std::nullopt, "not a sign-in redirect"},
        {"GET\r\n\r\n", std::nullopt, "not a sign-in redirect"},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", std::nullopt, "not a sign-in redirect"},
        {"", std::nullopt, "not a sign-in redirect"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.request);
        const auto redirect = LoopbackReceiver::parseRedirect(entry.request, "s");
        EXPECT_EQ(redirect.code, entry.code);
        // The failure text is compared only where no code is expected.
        if (!entry.code) {
            EXPECT_EQ(redirect.failure, entry.failure);
        }
    }
}

TEST(LoopbackReceiver, TimesOutAndClosesTheListener) {
    LoopbackReceiver receiver("s");
    ASSERT_TRUE(accepts(receiver.port()));
    const auto started = std::chrono::steady_clock::now();
    try {
        (void)receiver.waitForCode(1s);
        ADD_FAILURE() << "no error";
    } catch (const OAuthError& error) {
        EXPECT_STREQ(error.what(), "Sign-in timed out.");
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    // The lower bound of 900 ms allows some slack in the timing of a one-second wait; the upper
    // one only catches a wait that does not end.
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 30s);
    EXPECT_FALSE(accepts(receiver.port()));
}

TEST(LoopbackReceiver, CancelEndsTheWaitOnceAndLaterCallsChangeNothing) {
    LoopbackReceiver receiver("s");
    auto wait = std::async(std::launch::async, [&] { return receiver.waitForCode(120s); });
    // The pause gives the other thread time to enter its wait. If it is slower than that, the
    // result is the same, since a cancel before the wait also counts, as the second receiver
    // shows.
    std::this_thread::sleep_for(100ms);
    receiver.cancel();
    EXPECT_THROW((void)wait.get(), CancellationError);
    receiver.cancel();
    EXPECT_FALSE(accepts(receiver.port()));

    LoopbackReceiver early("s");
    early.cancel();
    EXPECT_THROW((void)early.waitForCode(10s), CancellationError);
}

// A stop request ends the wait with the same exception as cancel() and also closes the port.
TEST(LoopbackReceiver, AStopRequestEndsTheWait) {
    LoopbackReceiver receiver("s");
    std::stop_source stop;
    auto wait = std::async(std::launch::async, [&] { return receiver.waitForCode(120s, stop.get_token()); });
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
    EXPECT_THROW((void)wait.get(), CancellationError);
    EXPECT_FALSE(accepts(receiver.port()));
}

} // namespace
} // namespace tolvex
