/*
 * Walks from the full domain towards its parents and settles on the first name with a usable logo
 * record. fetch() notes each question in the ledger, awaits the resolver, and then hands the
 * blocking download and the certificate check to an executor through download(). That first usable
 * record decides the outcome: if its download or check fails, no parent is tried. Failures in
 * either stage end as an absent logo rather than an exception.
 */
#include "net/dns/brand_logo_fetcher.h"

#include "net/dns/dns_text.h"
#include "net/network_ledger.h"
#include "platform/async/on_executor.h"
#include "privacy/mark/mark_certificate.h"

#include <algorithm>
#include <cctype>
#include <span>

namespace tolvex {

namespace {

LedgeredHTTP defaultClient(const std::shared_ptr<NetworkLedger>& ledger) {
    return LedgeredHTTP(ledger, std::make_shared<LedgeredHTTP::Configuration>(), std::chrono::seconds(15));
}

Task<std::vector<std::string>> askDNSText(std::string name) {
    Task<std::vector<std::string>> lookup = DNSText::records(std::move(name));
    std::vector<std::string> found = co_await std::move(lookup);
    co_return found;
}

} // namespace

// The ledger is copied into ledger_, not moved, because defaultClient() still reads the parameter
// in the next initializer.
BrandLogoFetcher::BrandLogoFetcher(std::shared_ptr<NetworkLedger> ledger, std::optional<LedgeredHTTP> http,
                                   Resolve resolve, PublicHostSender::AddressResolver addresses)
    : ledger_(ledger), sender_(http ? std::move(*http) : defaultClient(ledger), std::move(addresses)),
      resolve_(resolve ? std::move(resolve) : Resolve(askDNSText)) {}

// Empty labels are dropped, so a trailing or doubled dot changes nothing: "Mail.News.Example.com."
// gives "mail.news.example.com", "news.example.com" and "example.com", and "com" alone gives an
// empty list.
std::vector<std::string> BrandLogoFetcher::candidateDomains(std::string_view domain) {
    std::vector<std::string> labels;
    std::size_t start = 0;
    while (start <= domain.size()) {
        // Without a further dot, find() returns npos and min() turns it into the end of the text.
        // The last label then runs to the end, and start moves past the size, which ends the loop.
        const std::size_t dot = std::min(domain.find('.', start), domain.size());
        std::string label(domain.substr(start, dot - start));
        std::transform(label.begin(), label.end(), label.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!label.empty()) {
            labels.push_back(std::move(label));
        }
        start = dot + 1;
    }
    std::vector<std::string> candidates;
    // The unsigned subtraction cannot wrap: with no labels it is 0 and the loop never starts, and
    // first grows only while at least two labels remain.
    for (std::size_t first = 0; labels.size() - first >= 2 && candidates.size() < 3; ++first) {
        std::string name = labels[first];
        for (std::size_t index = first + 1; index < labels.size(); ++index) {
            name += "." + labels[index];
        }
        candidates.push_back(std::move(name));
    }
    return candidates;
}

std::optional<BrandLogoFetcher::Bytes> BrandLogoFetcher::download(const std::string& address,
                                                                  const std::string& name,
                                                                  std::chrono::system_clock::time_point now,
                                                                  std::stop_token stop) const {
    LedgeredHTTP::Request request;
    request.url = address;
    request.timeout = std::chrono::seconds(60);
    request.headers = {{"User-Agent", "Tolvex Mail"}};
    try {
        const LedgeredHTTP::Result result =
            sender_.send(request, NetworkLedger::Kind::logo, std::nullopt, "Mark certificate of " + name,
                         LedgeredHTTP::Redirects::refuse, std::move(stop));
        if (result.response.statusCode != 200) {
            return std::nullopt;
        }
        const auto* const bytes = reinterpret_cast<const std::uint8_t*>(result.body.data());
        // The certificate is checked against the name whose record was found, which may be a
        // parent of the sender's domain. The span only views result.body, which stays alive until
        // the check returns.
        return MarkCertificate::verify(std::span<const std::uint8_t>(bytes, result.body.size()), name, now);
    } catch (...) {
        // A refused address, a failed download or a failed check all mean: no logo.
        return std::nullopt;
    }
}

Task<std::optional<BrandLogoFetcher::Bytes>>
BrandLogoFetcher::fetch(std::string domain, std::chrono::system_clock::time_point now) const {
    // A copy in the coroutine frame, from which the work for the executor takes its own copy, so
    // that work holds no pointer to the object fetch() was called on.
    const BrandLogoFetcher fetcher = *this;
    for (const std::string& name : candidateDomains(domain)) {
        // The entry is written before the question is asked, so a lookup that fails is on record
        // too. Without a ledger the question is asked unrecorded.
        if (fetcher.ledger_) {
            fetcher.ledger_->record(NetworkLedger::Kind::logo, "dns", 53, false, std::nullopt,
                                    "Logo record of " + name + ", asked through this computer's DNS");
        }
        std::optional<std::string> address;
        try {
            Task<std::vector<std::string>> lookup = fetcher.resolve_("default._bimi." + name);
            const std::vector<std::string> records = co_await std::move(lookup);
            for (const std::string& record : records) {
                // The first record that parses wins; other TXT records under the same name are
                // skipped.
                if (const std::optional<Url> found = MarkCertificate::parseRecord(record)) {
                    address = found->toString();
                    break;
                }
            }
        } catch (...) {
            // A resolver that fails counts as no record.
        }
        // An absent address is the one case that moves on to the next parent domain.
        if (!address) {
            continue;
        }
        // Everything is captured by value because the work runs on an executor, apart from this
        // coroutine's loop variables.
        auto work = [fetcher, address = *address, name, now](std::stop_token stop) {
            return fetcher.download(address, name, now, stop);
        };
        std::optional<Bytes> logo = co_await onExecutor(std::move(work));
        co_return logo;
    }
    co_return std::nullopt;
}

} // namespace tolvex
