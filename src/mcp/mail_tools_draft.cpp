/*
 * Builds a mail draft from an agent's arguments and saves it through an offline syncer, without
 * sending it. The sending account is settled first, then the draft comes from ComposeFactory,
 * either new or as a reply to a stored message. A reply has to pass the account and visibility
 * checks, wait for the body of the answered message, and pass a sign-in check on its full text
 * before any of that text reaches the draft.
 */
#include "mcp/mail_tools.h"

#include "content/compose_factory.h"
#include "content/outgoing_message.h"
#include "privacy/mail_html_pipeline.h"
#include "store/mail_store.h"
#include "store/text/case_folding.h"
#include "store/text/sign_in_mail.h"
#include "sync/account_syncer.h"

#include <exception>

namespace tolvex {

namespace {

bool isLineBreak(char character) {
    return character == '\n' || character == '\r';
}

// Strips line breaks at both ends but leaves spaces and inner breaks, so the indent of a first
// line survives: "\n  Hi\n" becomes "  Hi".
std::string_view withoutOuterLineBreaks(std::string_view text) {
    while (!text.empty() && isLineBreak(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isLineBreak(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

// Leaves the name out when it merely repeats the email address.
MailAddress senderAddress(const AgentAccount& account) {
    return MailAddress::make(account.displayName == account.email ? std::nullopt
                                                                  : std::optional(account.displayName),
                             account.email);
}

// Turns a failed conversion into an empty optional, so HTML that can't be read doesn't abort the
// reply. It is also handed to ComposeFactory as its converter.
std::optional<std::string> htmlText(const std::string& html) {
    try {
        return MailHTMLPipeline::plainText(html);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// Joins the string elements with commas and parses the result as one list, so an element may
// itself hold several addresses. Elements that aren't strings are skipped, and a value that isn't
// an array gives an empty list.
std::vector<MailAddress> MailTools::addressList(const std::optional<AnyJSON>& value) {
    const AnyJSON::Array* elements = value ? value->arrayValue() : nullptr;
    if (elements == nullptr) {
        return {};
    }
    std::string joined;
    for (const AnyJSON& element : *elements) {
        if (const std::string* text = element.stringValue()) {
            joined += (joined.empty() ? "" : ", ") + *text;
        }
    }
    return MailAddress::parseList(joined);
}

Task<MCPToolResult> MailTools::createDraft(AnyJSON arguments, std::string client) const {
    const std::optional<AnyJSON> bodyArgument = arguments["body"];
    const std::string* body = bodyArgument ? bodyArgument->stringValue() : nullptr;
    if (body == nullptr || isBlank(*body)) {
        co_return MCPToolResult{"body is required.", true};
    }
    const std::vector<AgentAccount> all = accounts();
    if (all.empty()) {
        co_return MCPToolResult{"Tolvex Mail has no accounts.", true};
    }
    const std::optional<AnyJSON> accountArgument = arguments["account"];
    const std::string* accountName = accountArgument ? accountArgument->stringValue() : nullptr;
    AgentAccount chosen = all.front();
    // A named account must match an email address, ignoring case; an unknown name is an error and
    // never falls back to the first account.
    if (accountName != nullptr && !accountName->empty()) {
        const std::string key = CaseFolding::fold(*accountName);
        const auto match = std::find_if(all.begin(), all.end(), [&](const AgentAccount& account) {
            return CaseFolding::fold(account.email) == key;
        });
        if (match == all.end()) {
            co_return MCPToolResult{"No account " + *accountName + " in Tolvex Mail.", true};
        }
        chosen = *match;
    }
    const std::optional<AnyJSON> subjectArgument = arguments["subject"];
    const std::string* subject = subjectArgument ? subjectArgument->stringValue() : nullptr;
    const std::vector<MailAddress> to = addressList(arguments["to"]);
    const std::vector<MailAddress> cc = addressList(arguments["cc"]);
    const std::string text(withoutOuterLineBreaks(*body));

    OutgoingMessage draft;
    AgentAccount sending = chosen;
    const std::optional<std::int64_t> replyTo = integerValue(arguments["reply_to_id"]);
    if (!replyTo) {
        draft = ComposeFactory::newDraft(senderAddress(sending), store->fetchSignature(sending.id));
        draft.to = to;
        draft.cc = cc;
        draft.subject = subject ? *subject : std::string();
        // The factory was given the signature, so the text goes in front of what it put in the
        // draft instead of replacing it.
        draft.text = text + draft.text;
    } else {
        const std::string noMessage = "No message with id " + std::to_string(*replyTo) + ".";
        const std::vector<StoredMessage> found = store->fetchMessagesByID({*replyTo});
        // An empty result and a message of an unlisted account both end up as all.end(), which
        // keeps front() from being called on an empty vector and gives both the same answer.
        const auto owner = found.empty()
                               ? all.end()
                               : std::find_if(all.begin(), all.end(), [&](const AgentAccount& account) {
                                     return account.id == found.front().accountID;
                                 });
        if (owner == all.end() || visibleMessages(found, true, *store, asUser).empty()) {
            co_return MCPToolResult{noMessage, true};
        }
        const StoredMessage answered = found.front();
        if (accountName == nullptr) {
            sending = *owner;
        }
        // May suspend for up to about bodyWait. The reply can't be built without the stored body,
        // whose raw source goes to the factory.
        const std::optional<StoredBody> source = co_await waitForBody(answered);
        if (!source) {
            co_return MCPToolResult{
                "The message to reply to is not downloaded to this computer yet. Open it in "
                "Tolvex Mail first, or try again.",
                true};
        }
        const std::string sourceText = source->text   ? *source->text
                                       : source->html ? htmlText(*source->html).value_or("")
                                                      : std::string();
        // Runs after the wait because it needs the full text. It answers as if the id didn't
        // exist, so the refusal doesn't reveal that the message is there.
        if (!asUser && SignInMail::isSignInMail(answered.subject, answered.snippet, sourceText)) {
            co_return MCPToolResult{noMessage, true};
        }
        draft = ComposeFactory::makeDraftWithSender(ComposeFactory::Kind::reply, source->raw,
                                                    senderAddress(sending), store->fetchSignature(sending.id),
                                                    htmlText);
        draft.text = text + draft.text;
        // For a reply, recipients and subject replace the factory's values only when they aren't
        // empty. An empty list or subject therefore leaves the factory's choice in place.
        if (!to.empty()) {
            draft.to = to;
        }
        if (!cc.empty()) {
            draft.cc = cc;
        }
        if (subject && !subject->empty()) {
            draft.subject = *subject;
        }
    }

    // Saving comes before logging, so a save that throws leaves no log entry claiming a draft.
    offlineSyncer(sending.id)->saveDraft(draft);
    const std::string recipients = MailAddress::formatList(draft.to);
    logAction(client, "create_draft",
              "Drafted \"" + leadingCharacters(draft.subject, 80) + "\" to " +
                  leadingCharacters(recipients, 80),
              sending.id, true);
    co_return MCPToolResult{"Draft saved in Tolvex Mail (" + sending.email +
                                ") under Drafts on this computer: \"" + draft.subject + "\" to " +
                                recipients + ". It has not been sent; the user reviews and sends it.",
                            false};
}

} // namespace tolvex
