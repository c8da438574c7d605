/*
 * Reads content-blocking rules from JSON into compiled form and decides from them whether a
 * request is blocked. compile checks the whole document and throws a Failure at the first thing it
 * doesn't support, so a list is either complete or not made at all. blocks then walks the rules in
 * document order, and the last one that matches decides. The two built-in rule sets depend on that
 * order: a broad block comes first and its exceptions follow.
 */
#include "gui/logic/content_rule_list.h"

#include "privacy/pcre_pattern.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace tolvex {

// The first rule blocks every address and the other three lift that for cid:, about: and data:.
// Were the block placed last, it would overrule them.
const std::string ContentRuleList::blockAllIdentifier = "tolvex-block-all-v2";
const std::string ContentRuleList::blockAllRules =
    R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
    "\n "
    R"({"trigger":{"url-filter":"^cid:"},"action":{"type":"ignore-previous-rules"}},)"
    "\n "
    R"({"trigger":{"url-filter":"^about:"},"action":{"type":"ignore-previous-rules"}},)"
    "\n "
    R"({"trigger":{"url-filter":"^data:"},"action":{"type":"ignore-previous-rules"}}])";

// Images pass because "image" is absent from the blocked types, whatever their address. The second
// rule names no types, so it frees about: addresses for all of them.
const std::string ContentRuleList::imagesOnlyIdentifier = "tolvex-images-only-v2";
const std::string ContentRuleList::imagesOnlyRules =
    R"([{"trigger":{"url-filter":".*","resource-type":["document","style-sheet","script","font","raw",)"
    R"("svg-document","media","popup","ping","fetch","websocket","other"]},"action":{"type":"block"}},)"
    "\n "
    R"({"trigger":{"url-filter":"^about:"},"action":{"type":"ignore-previous-rules"}}])";

namespace {

// Checking against this list turns a misspelt type into an error; otherwise its rule would load
// and never match that type.
constexpr std::array<std::string_view, 13> knownResourceTypes = {
    "document", "image", "style-sheet", "script", "font",      "raw",  "svg-document",
    "media",    "popup", "ping",        "fetch",  "websocket", "other"};

// The reference points into the given object, so it is valid only as long as the parsed document
// lives. The index, counted from 0, is just for the message.
const nlohmann::json& member(const nlohmann::json& object, const char* key, std::size_t index) {
    const auto found = object.find(key);
    if (found == object.end()) {
        throw ContentRuleList::Failure("rule " + std::to_string(index) + " has no \"" + key + "\"");
    }
    return *found;
}

} // namespace

ContentRuleList ContentRuleList::compile(const std::string& json) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json);
    } catch (const nlohmann::json::parse_error& error) {
        throw Failure(std::string("the rules are not valid JSON: ") + error.what());
    }
    // An empty array is refused because a list without rules would let everything through.
    if (!document.is_array() || document.empty()) {
        throw Failure("the rules are not a non-empty JSON array");
    }
    ContentRuleList list;
    for (std::size_t index = 0; index < document.size(); ++index) {
        const nlohmann::json& rule = document[index];
        const std::string where = "rule " + std::to_string(index);
        if (!rule.is_object()) {
            throw Failure(where + " is not an object");
        }
        const nlohmann::json& trigger = member(rule, "trigger", index);
        const nlohmann::json& action = member(rule, "action", index);
        if (!trigger.is_object() || !action.is_object()) {
            throw Failure(where + " has a trigger or action that is not an object");
        }
        Rule compiled;
        // An unknown field is an error rather than skipped: it may be a condition that narrows the
        // rule, and dropping it would make the rule match more than was written.
        for (const auto& [key, value] : trigger.items()) {
            if (key == "url-filter") {
                if (!value.is_string()) {
                    throw Failure(where + " has a url-filter that is not a text");
                }
                try {
                    // Compiling here reports a bad pattern while loading, and spares blocks from
                    // doing it for each request. Letter case is ignored, so "CID:" matches
                    // "^cid:".
                    compiled.urlFilter = std::make_shared<const PcrePattern>(
                        value.get<std::string>(), PcrePattern::LetterCase::ignored);
                } catch (const std::logic_error&) {
                    throw Failure(where + " has a url-filter that does not compile");
                }
            } else if (key == "resource-type") {
                if (!value.is_array() || value.empty()) {
                    throw Failure(where + " has a resource-type that is not a non-empty list");
                }
                for (const nlohmann::json& type : value) {
                    if (!type.is_string() || std::find(knownResourceTypes.begin(), knownResourceTypes.end(),
                                                       type.get<std::string>()) == knownResourceTypes.end()) {
                        throw Failure(where + " names an unknown resource type");
                    }
                    compiled.resourceTypes.push_back(type.get<std::string>());
                }
            } else {
                throw Failure(where + " has the unsupported trigger field \"" + key + "\"");
            }
        }
        // This can be checked only after all the fields are read. blocks uses the filter without a
        // null test, so no rule may enter the list without one.
        if (!compiled.urlFilter) {
            throw Failure(where + " has no \"url-filter\"");
        }
        const nlohmann::json& type = member(action, "type", index);
        // A type that isn't a text equals neither name and ends in the last branch.
        if (type == "block") {
            compiled.action = Action::block;
        } else if (type == "ignore-previous-rules") {
            compiled.action = Action::ignorePreviousRules;
        } else {
            throw Failure(where + " has an unsupported action");
        }
        list.rules_.push_back(std::move(compiled));
    }
    return list;
}

// With the block-all rules, an https address matches only the first and stays blocked. A data:
// address is blocked by the first and freed by the fourth. An address that matches no rule is
// allowed.
bool ContentRuleList::blocks(std::string_view url, std::string_view resourceType) const {
    bool blocked = false;
    for (const Rule& rule : rules_) {
        // A rule without types applies to every type; one with types is skipped unless the
        // request's type is among them.
        if (!rule.resourceTypes.empty() && std::find(rule.resourceTypes.begin(), rule.resourceTypes.end(),
                                                     resourceType) == rule.resourceTypes.end()) {
            continue;
        }
        if (rule.urlFilter->found(url)) {
            // The loop goes on after a match because a later rule may reverse it, in either
            // direction.
            blocked = rule.action == Action::block;
        }
    }
    return blocked;
}

} // namespace tolvex
