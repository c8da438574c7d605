#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "privacy/link_cleaner.h"
#include "privacy/tracker_rules.h"

namespace tolvex {

class HtmlDocument;
class HtmlNode;

// Turns an HTML body into a safe document: active content removed, tracking images stripped, remote
// loads made inert unless allowed, links cleaned and marked. An immutable value; every operation is
// pure and may run on any thread, several at a time.
class MailHTMLPipeline {
public:
    enum class URLKind { relative, embedded, web, other };

    struct RemovedTracker {
        std::string url;
        TrackerRules::Reason reason = TrackerRules::Reason::knownTracker;
        std::optional<std::string> service;
        bool operator==(const RemovedTracker&) const = default;
    };

    struct Result {
        std::string html;
        std::vector<RemovedTracker> removedTrackers;
        int blockedRemoteCount = 0;
        int cleanedLinkCount = 0;
        int sanitizedCount = 0;
        std::vector<std::string> remoteHosts; // lower case, ascending
        bool operator==(const Result&) const = default;
    };

    // What the steps of one process call share; each step only adds to it.
    struct RunningResult {
        std::vector<RemovedTracker> removedTrackers;
        int blockedRemoteCount = 0;
        int cleanedLinkCount = 0;
        int sanitizedCount = 0;
        std::set<std::string> remoteHosts;
        // The lower-case host (none: no host) of each address text parsed so far, so that the steps
        // parse an address once per document.
        std::unordered_map<std::string, std::optional<std::string>> parsedHosts;
    };

    struct CSSRewrite {
        std::string text;
        std::vector<RemovedTracker> trackers;
        int count = 0;
    };

    MailHTMLPipeline(TrackerRules trackerRules, LinkCleaner linkCleaner)
        : trackerRules(std::move(trackerRules)), linkCleaner(std::move(linkCleaner)) {}

    // The pipeline every caller uses: the standard tracker hosts and the default link cleaner.
    static MailHTMLPipeline standard();

    const TrackerRules trackerRules;
    const LinkCleaner linkCleaner;

    // Throws HtmlParseError when the text cannot be parsed or the document cannot be written back.
    Result process(std::string_view html, bool allowRemote) const;
    // Never throws: unparseable HTML refers to no hosts.
    std::vector<std::string> remoteHosts(std::string_view html) const;
    // One line of readable text. Throws HtmlParseError.
    static std::string plainText(std::string_view html);
    // Readable text in lines, for showing a body as text: headings, paragraphs, list items (marked) and
    // table rows each start a line, paragraphs and headings are set off by a blank line, a link's address
    // follows its text in angle brackets when the two differ, quoted blocks start with "> ". Scripts,
    // style sheets and the head give nothing. Throws HtmlParseError.
    static std::string readableText(std::string_view html);

    static const std::vector<std::string>& removedTags();
    static const std::vector<std::string>& urlAttributeNames();
    static const std::unordered_set<std::string>& safeAttributeNames();
    static const std::unordered_set<std::string>& fileExtensions();
    static constexpr std::string_view blockedAttributePrefix = "data-tolvex-blocked-";

    static std::string cleanURLText(std::string_view text);
    static URLKind urlKind(std::string_view address);
    static bool isDangerousURL(std::string_view value);

    // The steps, in the order process runs them.
    static void sanitize(HtmlDocument& document, RunningResult& result);
    static void removeComments(HtmlNode* node);
    static void removeTrackers(HtmlDocument& document, RunningResult& result,
                               const std::vector<std::string>& hosts);
    static void blockRemoteContent(HtmlDocument& document, bool allowRemote, RunningResult& result,
                                   const std::vector<std::string>& hosts);
    static void checkLinks(HtmlDocument& document, RunningResult& result,
                           const std::unordered_set<std::string>& trackingParameters,
                           const std::vector<std::string>& trackingPrefixes);

    static std::optional<std::string> remoteHost(std::string_view address);
    // remoteHost and TrackerRules::matchingTrackerHost, each address text parsed once per document.
    static std::optional<std::string> remoteHost(std::string_view address, RunningResult& result);
    static std::optional<std::string> matchingTrackerHost(std::string_view address, RunningResult& result,
                                                          const std::vector<std::string>& hosts);
    // The lower-case host of the URL `text` reads as, none when it is not one or has no host; a view into
    // `text` or `result`.
    static std::optional<std::string_view> parsedHost(std::string_view text, RunningResult& result);
    // The host of an http or https address whose host is lower-case letters, digits, dots and hyphens and
    // whose rest is printable ASCII without a backslash: the same host the URL parser reads, without it.
    // None for any other text.
    static std::optional<std::string_view> plainWebHost(std::string_view text);
    // The parts of an http or https address that the URL parser reads back as written: a lower-case
    // scheme, a host as plainWebHost takes it, no character to escape and no empty query or fragment.
    // None for any other text; views into `text`.
    struct PlainWebLink {
        std::string_view host;
        std::optional<std::string_view> query;
        std::optional<std::string_view> fragment;
    };
    static std::optional<PlainWebLink> plainWebLink(std::string_view text);
    // Adds the hosts it loads from to result.remoteHosts.
    static CSSRewrite rewriteCSS(std::string_view css, bool allowRemote, RunningResult& result,
                                 const std::vector<std::string>& hosts);
    static std::vector<std::string> domainsInLinkText(std::string_view text);
    static std::string withoutInvisibleCharacters(std::string_view text);
};

} // namespace tolvex
