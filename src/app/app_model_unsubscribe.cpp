// Leaving the mailing list of the open message: a one-click request, an unsubscribe mail held in the
// outbox for undo, or the list's web page in the browser.
#include "app/app_model.h"
#include "content/unsubscribe_method.h"
#include "net/http/one_click_unsubscriber.h"
#include "platform/async/spawn.h"

#include <algorithm>

namespace tolvex {

namespace {

constexpr std::size_t subjectLimit = 200;
constexpr std::size_t textLimit = 1000;

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// pass for a control character.
bool hasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// At most `limit` characters, never cutting one in two.
std::string firstCharacters(const std::string& text, std::size_t limit) {
    // Counts the bytes that begin a UTF-8 character; continuation bytes have the top bits 10 and
    // are passed over. For "aéb" and a limit of 2, the count reaches 2 after the first byte of
    // "é", and "b" at index 3 triggers the cut, leaving "aé" whole.
    std::size_t count = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if ((static_cast<unsigned char>(text[index]) & 0xC0) != 0x80 && count++ == limit) {
            return text.substr(0, index);
        }
    }
    return text;
}

} // namespace

AppModel::UnsafeUnsubscribeMail::UnsafeUnsubscribeMail(const std::string& description)
    : std::runtime_error(description) {}

// Builds the mail from values in the message's list headers, so it checks them before use and
// throws UnsafeUnsubscribeMail when they do not fit. Subject and text that are too long are
// shortened, not refused.
OutgoingMessage AppModel::unsubscribeMail(const AccountConfig& account, const std::string& to,
                                          const std::string& subject, const std::string& text) {
    const bool oneAddress = std::count(to.begin(), to.end(), '@') == 1 &&
                            to.find_first_of(",;<>\"() ") == std::string::npos && to.front() != '@' &&
                            to.back() != '@';
    // A line break in the address or subject could start another mail header. The body text is not
    // checked here, so it may contain line breaks.
    if (hasControlCharacter(to) || hasControlCharacter(subject)) {
        throw UnsafeUnsubscribeMail("The list's unsubscribe address hides extra mail headers, so no "
                                    "unsubscribe mail was sent.");
    }
    if (!oneAddress) {
        throw UnsafeUnsubscribeMail("The list's unsubscribe address names more than one recipient, so no "
                                    "unsubscribe mail was sent.");
    }
    return OutgoingMessage::make(accountSender(account), {MailAddress::make(std::nullopt, to)}, {}, {},
                                 firstCharacters(subject, subjectLimit), firstCharacters(text, textLimit), {},
                                 std::nullopt, {});
}

// Picks the way by the parsed method: one-click request, mail, or web page. It does nothing if no
// message is selected, the headers give no method, or the account is not found.
void AppModel::unsubscribe() {
    const std::optional<StoredMessage> message = selectedMessage();
    if (!message) {
        return;
    }
    const std::optional<UnsubscribeMethod> method =
        UnsubscribeMethod::parse(message->listUnsubscribe, message->listUnsubscribePost);
    const std::optional<AccountConfig> account = findAccount(message->accountID);
    if (!method || !account) {
        return;
    }
    const std::string name = message->fromName.empty() ? message->fromAddress : message->fromName;
    if (const auto* oneClick = std::get_if<UnsubscribeMethod::OneClick>(&method->value)) {
        // The task gets a weak pointer, so a slow request does not keep the model alive.
        spawn(loop(), oneClickUnsubscribeTask(weak_from_this(), oneClick->url, account->email, name));
    } else if (const auto* email = std::get_if<UnsubscribeMethod::Email>(&method->value)) {
        if (const std::shared_ptr<AccountSyncer> syncer = accountSyncer(account->email)) {
            spawn(loop(), unsubscribeByMailTask(weak_from_this(), *account, *email, syncer, name));
        }
    } else {
        // The two other cases are handled above; std::get would throw if the value held anything
        // but a WebPage.
        openInBrowser(std::get<UnsubscribeMethod::WebPage>(method->value).url,
                      "Unsubscribe page for " + name);
    }
}

// Holds the model just long enough to copy what the request needs, lets go of it during the
// request and locks it again to report the result.
Task<void> AppModel::oneClickUnsubscribeTask(std::weak_ptr<AppModel> weak, std::string url,
                                             std::string accountID, std::string name) {
    std::shared_ptr<NetworkLedger> ledger;
    std::shared_ptr<LedgeredHTTP::Configuration> configuration;
    PublicHostSender::AddressResolver addresses;
    {
        const auto model = weak.lock();
        if (!model) {
            co_return;
        }
        ledger = model->ledger.get();
        const Environment& environment = model->environment();
        // The request gets a configuration object of its own: a copy of the environment's if there
        // is one, otherwise the default.
        configuration = environment.unsubscribeHTTP
                            ? std::make_shared<LedgeredHTTP::Configuration>(*environment.unsubscribeHTTP)
                            : std::make_shared<LedgeredHTTP::Configuration>();
        addresses = environment.unsubscribeAddresses;
    }
    const OneClickUnsubscriber unsubscriber(ledger, configuration, addresses);
    std::optional<std::string> failure;
    try {
        Task<void> request = unsubscriber.unsubscribe(url, accountID);
        co_await std::move(request);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // If the model is gone, there is nowhere to show the outcome; the request itself has already
    // ended.
    const auto model = weak.lock();
    if (!model) {
        co_return;
    }
    if (failure) {
        model->lastError = *failure;
        model->status = std::string("Error");
        co_return;
    }
    model->status = "Unsubscribed from " + name;
}

// Checks and builds the mail first, so a refused address ends here with an error text and nothing
// enters the outbox. The syncer pointer is handed on to holdInOutbox.
Task<void> AppModel::unsubscribeByMailTask(std::weak_ptr<AppModel> weak, AccountConfig account,
                                           UnsubscribeMethod::Email method,
                                           std::shared_ptr<AccountSyncer> syncer, std::string name) {
    std::optional<OutgoingMessage> mail;
    std::string failure;
    try {
        mail = unsubscribeMail(account, method.to, method.subject, method.body);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!mail) {
        if (const auto model = weak.lock()) {
            model->lastError = failure;
            model->status = std::string("Error");
        }
        co_return;
    }
    Task<std::optional<SendTicket>> queue = holdInOutbox(weak, std::move(syncer), std::move(*mail));
    const std::optional<SendTicket> ticket = co_await std::move(queue);
    // The model is locked again because it may have gone during the wait. Without a ticket there
    // is nothing to undo, so no offer is made and the status stays as it is.
    const auto model = weak.lock();
    if (!model || !ticket) {
        co_return;
    }
    // The status says "Unsubscribing" and not "Unsubscribed", because the mail can still be taken
    // back through this offer.
    model->offerSendUndo("Sending unsubscribe email to " + method.to, *ticket, account.email);
    model->status = "Unsubscribing from " + name;
}

} // namespace tolvex
