/*
 * Checks an unsubscribe address, posts the fixed one-click form to it and turns a refusal or a bad
 * status into text for the user. The blocking call does all the work; the task version only runs
 * it on a worker with copies of its inputs. The host is judged here as written, and the sender
 * then judges what its name resolves to before connecting.
 */
#include "net/http/one_click_unsubscriber.h"

#include "net/http/public_host_rule.h"
#include "net/network_ledger.h"
#include "platform/async/on_executor.h"
#include "platform/url.h"

namespace tolvex {

namespace {

// Used both when the host itself is refused and when a resolved address is, so the user reads the
// same text in either case.
const char* const privateNetwork = "This unsubscribe address points at a private network.";

} // namespace

// An empty resolver is passed on as it is; the sender then puts the system lookup in its place.
OneClickUnsubscriber::OneClickUnsubscriber(std::shared_ptr<NetworkLedger> ledger,
                                           std::shared_ptr<LedgeredHTTP::Configuration> configuration,
                                           PublicHostSender::AddressResolver addresses)
    : sender_(LedgeredHTTP(std::move(ledger), std::move(configuration), std::chrono::seconds(20)),
              std::move(addresses)) {}

bool OneClickUnsubscriber::isPublicHost(std::string_view host) {
    return PublicHostRule::isPublicHost(host);
}

void OneClickUnsubscriber::unsubscribeNow(const std::string& url, const std::string& accountID,
                                          std::stop_token stop) const {
    // 1-2. Judge the address before anything is written or sent.
    const std::optional<Url> address = Url::parse(url);
    // The order matters: the parsed address, its scheme and its host are each optional and are
    // tested before they are read.
    if (!address || !address->scheme() || *address->scheme() != "https" || !address->host() ||
        address->host()->empty()) {
        throw Failed("One-click unsubscribe needs an https address.");
    }
    if (!isPublicHost(*address->host())) {
        throw Failed(privateNetwork);
    }

    // 3. The one-click POST: exactly this body, nothing else.
    LedgeredHTTP::Request request;
    request.method = "POST";
    // The request carries the parsed address written out again, not the caller's text, so what is
    // sent comes from the value that was just judged.
    request.url = address->toString();
    request.timeout = std::chrono::seconds(60);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = "List-Unsubscribe=One-Click";
    request.discardBody = true;

    // 4-5. Every resolved address is checked before the connection; the answer's body is not read.
    LedgeredHTTP::Result result;
    try {
        // A host that passed the check above can still fail here, since a public-looking name may
        // resolve to a private address.
        result = sender_.send(request, NetworkLedger::Kind::unsubscribe, accountID,
                              "One-click unsubscribe (RFC 8058)", LedgeredHTTP::Redirects::sameHost,
                              std::move(stop));
    } catch (const PublicHostSender::PrivateAddress&) {
        throw Failed(privateNetwork);
    }
    const int status = result.response.statusCode;
    // Anything outside 200 to 299 fails, including a redirect handed back as the final answer: 204
    // succeeds, 302 throws.
    if (status < 200 || status > 299) {
        throw Failed("The list answered with status " + std::to_string(status) + ".");
    }
}

Task<void> OneClickUnsubscriber::unsubscribe(std::string url, std::string accountID) const {
    // The worker uses this copy and the lambda's own strings, so it does not touch this object or
    // the coroutine's parameters while it runs.
    const OneClickUnsubscriber unsubscriber = *this;
    auto work = [unsubscriber, url, accountID](std::stop_token stop) {
        unsubscriber.unsubscribeNow(url, accountID, stop);
    };
    co_await onExecutor(std::move(work));
}

} // namespace tolvex
