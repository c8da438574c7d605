// Adding a Google or Microsoft account by signing in in the browser (authorization code with PKCE and a
// loopback redirect).
#include "app/app_model.h"
#include "app/ports/imap_connector.h"
#include "app/ports/live_imap_connector.h"
#include "net/http/access_token_provider.h"
#include "net/http/loopback_receiver.h"
#include "net/http/oauth_client.h"
#include "net/http/oauth_error.h"
#include "net/http/pkce.h"
#include "platform/async/async_stream.h"
#include "platform/async/current_task.h"
#include "platform/async/on_executor.h"
#include "platform/cancellation_error.h"
#include "platform/url.h"
#include "sync/session/imap_session.h"

#include <atomic>
#include <thread>

namespace tolvex {

namespace {

// The loopback receiver and the wait for its code. The wait blocks a thread of its own, not a pool
// worker, and the time limit runs on the loop's clock, so a test's virtual time can end it. Whatever
// way the sign-in ends, destroying this closes the receiver and stops the timer.
struct CodeWait {
    CodeWait(std::string state, std::string path, RunLoop& runLoop)
        : receiver(std::make_shared<LoopbackReceiver>(std::move(state), std::move(path))), loop(runLoop) {}
    CodeWait(const CodeWait&) = delete;
    CodeWait& operator=(const CodeWait&) = delete;
    ~CodeWait() {
        if (timer) {
            loop.cancelTimer(*timer);
        }
        receiver->cancel();
        if (waiter.joinable()) {
            waiter.join();
        }
    }

    const std::shared_ptr<LoopbackReceiver> receiver;
    RunLoop& loop;
    std::thread waiter;
    std::optional<RunLoop::TimerId> timer;
    std::atomic<bool> timedOut{false};
};

// The authorization code. Throws OAuthError "Sign-in timed out." when the limit passes first, the
// provider's error text for a redirect that carries one, and CancellationError when the task is cancelled.
Task<std::string> codeFromBrowser(std::shared_ptr<CodeWait> wait) {
    auto made = AsyncStream<std::string>::make();
    AsyncStream<std::string> codes = std::move(made.stream);
    const AsyncStream<std::string>::Input input = made.input;
    const std::shared_ptr<LoopbackReceiver> receiver = wait->receiver;
    input.onStop([receiver] { receiver->cancel(); });
    wait->waiter = std::thread([receiver, input] {
        try {
            // The loop's timer comes first; this limit only backs it up.
            input.yield(receiver->waitForCode(AppModel::signInTimeout + std::chrono::seconds(5)));
            input.finish();
        } catch (...) {
            input.fail(std::current_exception());
        }
    });
    const std::weak_ptr<CodeWait> weak = wait;
    wait->timer = wait->loop.addTimerAfter(AppModel::signInTimeout, [weak] {
        if (const auto waiting = weak.lock()) {
            waiting->timedOut = true;
            waiting->receiver->cancel();
        }
    });

    std::optional<std::string> code;
    std::exception_ptr failure;
    try {
        code = co_await codes.next();
    } catch (...) {
        failure = std::current_exception();
    }
    if (wait->timedOut) {
        throw OAuthError("Sign-in timed out.");
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (!code) {
        throw CancellationError();
    }
    co_return *code;
}

// The path the provider's redirect address asks for; the port does not change it.
std::string redirectPath(const OAuthProvider& provider) {
    const std::optional<Url> address = Url::parse(provider.redirectAddress(1));
    const std::string path = address ? address->path() : std::string();
    return path.empty() ? "/" : path;
}

} // namespace

Task<void> AppModel::signInWithOAuth(std::shared_ptr<AppModel> model, OAuthProvider provider,
                                     AccountConfig::AuthKind kind, std::string email, ServerEndpoint imap,
                                     ServerEndpoint smtp) {
    co_await openStore(model);
    const std::shared_ptr<NetworkLedger> ledger = model->ledger.get();

    const std::string verifier = PKCE::randomString();
    const std::string state = PKCE::randomString();
    const auto wait = std::make_shared<CodeWait>(state, redirectPath(provider), model->loop());
    const std::string redirect = provider.redirectAddress(wait->receiver->port());
    model->status = "Waiting for " + provider.name + " sign-in in your browser...";

    const OAuthClient authorizer(provider, ledger, model->httpConfiguration());
    const std::string page = authorizer.authorizationURL(redirect, state, PKCE::challenge(verifier), email);
    if (!model->openInBrowser(page, provider.name + " sign-in page")) {
        throw OAuthError("The browser could not be opened for the " + provider.name + " sign-in page.");
    }

    const std::string code = co_await codeFromBrowser(wait);
    model->status = "Finishing sign-in...";

    const OAuthClient exchanger(provider, ledger, model->httpConfiguration());
    const Timestamp now = model->now();
    auto exchange = [exchanger, code, verifier, redirect, now](std::stop_token stop) {
        return exchanger.exchange(code, verifier, redirect, now, std::move(stop));
    };
    const OAuthTokens tokens = co_await onExecutor(std::move(exchange));

    AccountConfig config;
    config.email = email;
    config.displayName = email;
    config.imap = imap;
    config.smtp = smtp;
    config.username = email;
    config.auth = kind;
    const std::string key = config.credentialKey();

    const std::weak_ptr<AppModel> weak = model;
    auto onRefresh = [weak, key](const OAuthTokens& renewed) {
        if (const auto owner = weak.lock()) {
            owner->saveOAuthTokens(renewed, key);
        }
    };
    OAuthClient refresher(provider, ledger, model->httpConfiguration());
    const auto tokenProvider =
        std::make_shared<AccessTokenProvider>(tokens, std::move(refresher), std::move(onRefresh));
    const MailCredential credential = MailCredential::withOAuth(tokenProvider);

    const std::shared_ptr<IMAPConnector> connector = model->environment().connector
                                                         ? model->environment().connector
                                                         : std::make_shared<LiveIMAPConnector>();
    auto tryLogin = [connector, config, credential, ledger](std::stop_token stop) {
        const std::unique_ptr<IMAPSession> session =
            connector->openSession(config, credential, ledger, std::move(stop));
        session->close();
        return true;
    };
    const bool signedIn = co_await onExecutor(std::move(tryLogin));
    (void)signedIn;

    co_await model->keychain().saveAsync(tokens.toJSON(), Keychain::oauthTokensService, key);
    model->addAccount(config);
    co_await connectAccount(model, config, credential);
    wait->receiver->cancel();
}

} // namespace tolvex
