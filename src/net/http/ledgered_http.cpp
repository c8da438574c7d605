/*
 * Sends web requests through libcurl, one Session for each send. send judges the address, writes
 * the ledger row and then loops over hops: Session::perform makes one transfer, and send itself
 * decides whether a redirect is followed and how the next request changes. During a transfer curl
 * calls collectBody, collectHeader and checkStop, which share the session's Transfer; perform
 * turns curl's result codes into a status or an exception.
 */
#include "net/http/ledgered_http.h"

#include "net/http/redirect_policy.h"
#include "net/loopback_host.h"
#include "platform/ascii_text.h"
#include "platform/cancellation_error.h"
#include "platform/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace tolvex {

namespace {

constexpr int maximumRedirects = 16;

// The ledger gets an IPv6 host in its bare form: "[::1]" becomes "::1".
std::string withoutBrackets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

// curl's global setup has to be complete before handles are used. Sends may start on several
// threads at once, and call_once makes the later ones wait until the first has finished it.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Takes the list over and returns it with a copy of the line added. On failure curl leaves the old
// list intact, and `list` still owns and frees it when the exception leaves. Ownership is released
// only after success, because the grown list contains the old nodes and would otherwise be freed
// twice.
HeaderList appended(HeaderList list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) {
        throw LedgeredHTTP::TransportFailure("Out of memory while building a web request.");
    }
    (void)list.release();
    return HeaderList(grown);
}

// What one transfer collects; reset for every hop of a redirect chain.
struct Transfer {
    std::string body;
    std::vector<std::pair<std::string, std::string>> headerFields;
    // The stop token, the limit and the discard flag are set once for the session and hold for all
    // its hops; perform clears the other members.
    std::stop_token stop;
    std::size_t maxBodyBytes = 0;
    bool discardBody = false;
    // Set when the answer passed a limit; the transfer was stopped there.
    std::optional<std::string> tooLarge;
};

// Rounds down to whole units: 16777216 bytes give "16 MiB", 1536 bytes give "1 KiB".
std::string sizeText(std::size_t bytes) {
    return bytes >= 1024 * 1024 ? std::to_string(bytes / (1024 * 1024)) + " MiB"
                                : std::to_string(bytes / 1024) + " KiB";
}

// curl takes a return value other than the number of bytes offered as an error and ends the
// transfer with CURLE_WRITE_ERROR. perform tells the size limit from other write errors by
// tooLarge.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    // Dropped bytes do not count towards maxBodyBytes.
    if (transfer.discardBody) {
        return bytes;
    }
    // The body never grows past the limit, so the subtraction cannot wrap, while adding the sizes
    // could. With a limit of 100 and 90 bytes held, a piece of 10 is still taken and one of 11
    // stops the transfer.
    if (bytes > transfer.maxBodyBytes - transfer.body.size()) {
        transfer.tooLarge =
            "The answer is larger than " + sizeText(transfer.maxBodyBytes) + "; it was not read.";
        return 0;
    }
    transfer.body.append(data, bytes);
    return bytes;
}

// curl passes one complete header line at a time, with its line ending and without a terminating
// zero. The line is split at its first colon, so colons inside a value survive; the blank line
// that ends the block has no colon and is ignored.
std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        // A new status line (after an interim 1xx answer): only the last block counts.
        transfer.headerFields.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        transfer.headerFields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

// A nonzero result makes curl abort with CURLE_ABORTED_BY_CALLBACK, which perform turns into
// CancellationError.
int checkStop(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(context)->stop.stop_requested() ? 1 : 0;
}

// Other 3xx answers, such as 304, are ordinary results for the caller.
bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One curl handle with the settings and buffers of a send, used again for each hop. curl keeps the
// addresses of transfer_ and error_, so a Session must stay where it was constructed.
class Session {
public:
    Session(const LedgeredHTTP::Configuration& configuration, std::chrono::milliseconds timeout,
            std::stop_token stop)
        : handle_(curl_easy_init()) {
        if (!handle_) {
            throw LedgeredHTTP::TransportFailure("Could not start a web request.");
        }
        transfer_.stop = std::move(stop);
        CURL* const curl = handle_.get();
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_);
        // Keeps curl from using signals for timeouts, which act on the whole process and do not
        // suit sends on several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // send follows redirects itself, so that RedirectPolicy judges each target before anything
        // goes to it.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        // No cookie engine, no stored credentials (.netrc), no connection kept for later.
        curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        // Loopback hosts are reached directly even when the environment names a proxy.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer_);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer_);
        // curl calls the progress function only with this switched off; without it a stop request
        // would go unnoticed.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkStop);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer_);
        if (configuration.trustAnchorFile) {
            curl_easy_setopt(curl, CURLOPT_CAINFO, configuration.trustAnchorFile->c_str());
        }
        for (const std::string& entry : configuration.connectTo) {
            connectTo_ = appended(std::move(connectTo_), entry);
        }
        // curl keeps the pointer and not a copy of the list, which is why the list is a member and
        // lives as long as the session.
        if (connectTo_) {
            curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo_.get());
        }
    }

    // One hop: returns the status code and leaves body and header fields in transfer().
    long perform(const std::string& method, const std::string& url,
                 const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) {
        CURL* const curl = handle_.get();
        // send moves the body and header fields out after each hop; clearing gives them a known
        // state again and keeps hops apart.
        transfer_.body.clear();
        transfer_.headerFields.clear();
        transfer_.tooLarge.reset();
        error_[0] = '\0';
        HeaderList headerLines;
        for (const auto& [name, value] : headers) {
            // In curl's notation "Name;" sends a field with an empty value, whereas "Name:" with
            // nothing after it would remove the field.
            headerLines = appended(std::move(headerLines), value.empty() ? name + ";" : name + ": " + value);
        }
        // curl would otherwise add "Expect: 100-continue" to larger bodies.
        headerLines = appended(std::move(headerLines), "Expect:");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerLines.get());
        // The handle remembers options between hops. Without this reset, the "PUT" of an earlier
        // hop would still be sent as the method of a later GET.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
        if (method == "GET") {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
            // The explicit size lets a body contain zero bytes. curl does not copy the data given
            // below, so `body` must stay unchanged until the transfer ends.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
            // Setting the post fields already makes the request a POST; another method, such as
            // PUT, replaces only the word in the request line.
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.c_str());
        }
        const CURLcode code = curl_easy_perform(curl);
        // headerLines is freed when this call returns or throws, so the handle must not keep
        // pointing to it.
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        if (code == CURLE_ABORTED_BY_CALLBACK) {
            throw CancellationError();
        }
        if (code == CURLE_WRITE_ERROR && transfer_.tooLarge) {
            throw LedgeredHTTP::TransportFailure(*transfer_.tooLarge);
        }
        if (code != CURLE_OK) {
            // The error buffer has the more detailed text, but curl does not fill it for every
            // error; the general text for the code stands in.
            const std::string text = error_[0] != '\0' ? error_ : curl_easy_strerror(code);
            throw LedgeredHTTP::TransportFailure(text);
        }
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    Transfer& transfer() { return transfer_; }

private:
    EasyHandle handle_;
    HeaderList connectTo_;
    Transfer transfer_;
    char error_[CURL_ERROR_SIZE] = {};
};

} // namespace

std::optional<std::string> LedgeredHTTP::Response::headerField(std::string_view name) const {
    const std::string wanted = lowercasedASCII(name);
    for (const auto& [fieldName, value] : headerFields) {
        if (lowercasedASCII(fieldName) == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

LedgeredHTTP::LedgeredHTTP(std::shared_ptr<NetworkLedger> ledger,
                           std::shared_ptr<Configuration> configuration, std::chrono::seconds timeout)
    : ledger_(std::move(ledger)), configuration_(std::move(configuration)) {
    if (!configuration_) {
        configuration_ = std::make_shared<Configuration>();
    }
    // This writes to the shared object, so other clients holding the same configuration get this
    // timeout too.
    configuration_->requestTimeout = timeout;
}

bool LedgeredHTTP::isLoopbackHost(std::string_view host) {
    // The qualified name is needed: a plain isLoopbackHost would find this member and call itself
    // without end.
    return tolvex::isLoopbackHost(host);
}

LedgeredHTTP::Result LedgeredHTTP::send(const Request& request, NetworkLedger::Kind kind,
                                        const std::optional<std::string>& accountID,
                                        const std::string& detail, Redirects redirects,
                                        std::stop_token stop) const {
    // The address is judged before anything is written or sent.
    const std::optional<Url> url = Url::parse(request.url);
    if (!url || !url->scheme() || !url->host() || url->host()->empty()) {
        throw Refused("Not a web address.");
    }
    // Scheme and host are lowercased before they are compared, so "HTTPS" counts as https.
    const std::string scheme = lowercasedASCII(*url->scheme());
    const std::string host = lowercasedASCII(*url->host());
    const bool encrypted = scheme == "https";
    if (!encrypted && !(scheme == "http" && isLoopbackHost(host))) {
        throw Refused("Only https connections are made (http is allowed for this computer alone).");
    }

    // The ledger row, before the connection; a failed write does not stop the request.
    if (ledger_) {
        // The row always has a port: without one in the address it is 443 for https and 80 for
        // http.
        ledger_->record(kind, withoutBrackets(host), url->port().value_or(encrypted ? 443 : 80), encrypted,
                        accountID, detail);
    }

    // One session for this request, closed when it ends.
    initialiseCurlOnce();
    std::chrono::milliseconds timeout = configuration_->requestTimeout;
    if (request.timeout) {
        timeout = std::min(timeout, *request.timeout);
    }
    Session session(*configuration_, timeout, std::move(stop));
    session.transfer().maxBodyBytes = request.maxBodyBytes;
    session.transfer().discardBody = request.discardBody;
    // The policy keeps the host and port of the first request, so each hop is judged against them
    // and not against the hop before it.
    const RedirectPolicy policy{host, redirects};
    const std::optional<int> firstPort = url->port();

    Url current = *url;
    std::string method = request.method;
    std::string body = request.body;
    std::vector<std::pair<std::string, std::string>> headers = request.headers;
    for (int hop = 0;; ++hop) {
        const long status = session.perform(method, current.toString(), headers, body);
        // curl reports 0 when no HTTP status was received.
        if (status < 100) {
            throw Refused("The server did not answer with HTTP.");
        }
        Result result;
        result.response.url = current.toString();
        result.response.statusCode = static_cast<int>(status);
        result.response.headerFields = std::move(session.transfer().headerFields);
        result.body = std::move(session.transfer().body);

        if (!isRedirectStatus(status)) {
            return result;
        }
        const std::optional<std::string> location = result.response.headerField("Location");
        const std::optional<Url> reference = location ? Url::parse(*location) : std::nullopt;
        // A relative Location is resolved against the address that sent it, which after the first
        // hop is no longer the original one.
        const std::optional<Url> next = reference ? reference->resolvedAgainst(current) : std::nullopt;
        // A redirect without a usable Location, or one the policy turns down, is handed to the
        // caller as it came.
        if (!next || !policy.shouldFollow(*next, firstPort)) {
            return result;
        }
        // Hops count from 0, so the sixteenth answer, at hop 15, ends the chain if it asks for yet
        // another step: one send makes at most 16 requests.
        if (hop + 1 >= maximumRedirects) {
            throw TransportFailure("Too many redirects.");
        }
        // A followed redirect goes to the same host and port: no ledger row of its own.
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            body.clear();
            std::erase_if(headers, [](const auto& header) {
                const std::string name = lowercasedASCII(header.first);
                return name == "content-type" || name == "content-length";
            });
        }
        current = *next;
    }
}

} // namespace tolvex
