// The content rules of the message view: a JSON array of rules in the content-blocker format (a
// "trigger" with a "url-filter" and optional "resource-type" list, an "action" of type "block" or
// "ignore-previous-rules"), compiled once and walked in order for every request. The url-filter is a
// regular expression matched anywhere in the URL, ignoring letter case. Immutable after compiling; any
// thread.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

class PcrePattern;

class ContentRuleList {
public:
    // A rule text that is not valid JSON or not in the format above; what() describes the fault.
    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Everything blocked except cid:, about: and data: URLs.
    static const std::string blockAllIdentifier;
    static const std::string blockAllRules;
    // Only images reach the network; about: URLs are left alone.
    static const std::string imagesOnlyIdentifier;
    static const std::string imagesOnlyRules;

    // Throws Failure.
    static ContentRuleList compile(const std::string& json);

    // Whether the last matching rule blocks the request; `resourceType` is one of the format's names
    // ("document", "image", "style-sheet", "script", "font", "raw", "svg-document", "media", "popup",
    // "ping", "fetch", "websocket", "other").
    bool blocks(std::string_view url, std::string_view resourceType) const;

private:
    enum class Action { block, ignorePreviousRules };
    struct Rule {
        std::shared_ptr<const PcrePattern> urlFilter;
        std::vector<std::string> resourceTypes;
        Action action = Action::block;
    };

    std::vector<Rule> rules_;
};

} // namespace tolvex
