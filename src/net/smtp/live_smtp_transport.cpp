/*
 * Sends one message over SMTP and turns whatever goes wrong into a verdict on trying again. send()
 * first builds the content and envelope and checks that the endpoint may be used, then records the
 * attempt, connects, signs in and submits. Failures while connecting are sorted in place, while
 * those after it go through the failureFor() overloads once the connection is closed. A
 * CancelSignal links the caller's stop token to the client, and it is looked at before any error
 * from the client is interpreted, because a cancelled wait surfaces as an ordinary error.
 */
#include "net/smtp/live_smtp_transport.h"

#include "content/message_builder.h"
#include "net/cancel_signal.h"
#include "net/connection_error.h"
#include "net/http/access_token_provider.h"
#include "net/loopback_host.h"
#include "net/smtp/smtp_client.h"
#include "net/smtp/smtp_error.h"
#include "net/smtp/smtp_send_error.h"
#include "platform/cancellation_error.h"
#include "platform/log.h"
#include "store/records/timestamp.h"

#include <exception>

namespace tolvex {
namespace {

bool holdsLineBreakOrNul(const std::string& value) {
    // The length 3 is needed: without it the string would end at its NUL and NUL characters in the
    // value would go unnoticed.
    return value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The value with its line breaks and NULs visible, short enough for a sentence.
std::string shown(const std::string& value) {
    std::string text;
    for (const char c : value) {
        // Tested before each append, so an escape is never split. Text of 79 characters can grow
        // to 81 with "\n" and then to 84 with the dots.
        if (text.size() >= 80) {
            text += "...";
            break;
        }
        text += c == '\r'   ? std::string("\\r")
                : c == '\n' ? std::string("\\n")
                : c == '\0' ? std::string("\\0")
                            : std::string(1, c);
    }
    return text;
}

// Throws InvalidValue with a sentence that names the field. send() passes that sentence on as a
// permanent failure, so it must make sense to the user.
void checkValue(const std::string& value, const std::string& what) {
    if (holdsLineBreakOrNul(value))
        throw MessageBuilder::InvalidValue(what +
                                           " holds a line break or NUL character, which no mail header may "
                                           "carry: \"" +
                                           shown(value) + "\".");
}

void checkMailboxes(const std::vector<MailAddress>& addresses, const std::string& field) {
    for (const MailAddress& address : addresses) {
        checkValue(address.address, "An address in " + field);
        if (address.name)
            checkValue(*address.name, "A name in " + field);
    }
}

// Header injection is refused outright, before the builder would quietly clean anything.
void checkHeaderValues(const OutgoingMessage& message) {
    // The braces wrap the single sender in a temporary list so that it gets the same checks as the
    // recipients.
    checkMailboxes({message.from}, "From");
    checkMailboxes(message.to, "To");
    checkMailboxes(message.cc, "Cc");
    checkMailboxes(message.bcc, "Bcc");
    checkValue(message.subject, "The subject");
    if (message.inReplyTo)
        checkValue(*message.inReplyTo, "The In-Reply-To value");
    for (const std::string& reference : message.references)
        checkValue(reference, "A References value");
    checkValue(message.messageID, "The Message-ID");
    for (const OutgoingAttachment& attachment : message.attachments) {
        checkValue(attachment.filename, "The name of an attachment");
        checkValue(attachment.mimeType, "The type of an attachment");
    }
}

std::string unreachableText(const ServerEndpoint& endpoint) {
    return "Can't reach " + endpoint.host + " on port " + std::to_string(endpoint.port) +
           ". This network may block sending mail.";
}

} // namespace

LiveSMTPTransport::LiveSMTPTransport(ServerEndpoint endpoint, std::string username, MailCredential credential,
                                     std::shared_ptr<NetworkLedger> ledger, std::string accountID)
    : endpoint_(std::move(endpoint)), username_(std::move(username)), credential_(std::move(credential)),
      ledger_(std::move(ledger)), accountID_(std::move(accountID)) {
    // settings_ carries its own copy of the endpoint, and that copy is what SMTPClient::open()
    // receives. It must stay equal to endpoint_, which the ledger, the plain text check and the
    // error texts use.
    settings_.endpoint = endpoint_;
}

LiveSMTPTransport::LiveSMTPTransport(ServerEndpoint endpoint, std::string username, std::string password,
                                     std::shared_ptr<NetworkLedger> ledger, std::string accountID)
    : LiveSMTPTransport(std::move(endpoint), std::move(username),
                        MailCredential::withPassword(std::move(password)), std::move(ledger),
                        std::move(accountID)) {}

void LiveSMTPTransport::setConnectionSettings(SMTPSettings settings) {
    settings_ = std::move(settings);
    // Overrides whatever endpoint the caller's settings hold. Otherwise the connection could go to
    // a different server than the one checked and recorded in send().
    settings_.endpoint = endpoint_;
}

std::vector<std::uint8_t> LiveSMTPTransport::makeMessage(const OutgoingMessage& message,
                                                         std::chrono::system_clock::time_point date,
                                                         bool withBcc) {
    checkHeaderValues(message);
    return MessageBuilder::build(message, date, withBcc);
}

// Only 1 takes the singular, so 0 gives "Send to 0 recipients".
std::string LiveSMTPTransport::ledgerDetail(std::size_t recipientCount) {
    return "Send to " + std::to_string(recipientCount) + " recipient" + (recipientCount == 1 ? "" : "s");
}

void LiveSMTPTransport::send(const OutgoingMessage& message) {
    // A default stop token has no stop state, so the callback registered in the other overload
    // never runs.
    send(message, std::stop_token());
}

void LiveSMTPTransport::send(const OutgoingMessage& message, std::stop_token stop) {
    // A message that cannot be written safely fails here, before any connection is made or recorded.
    std::vector<std::uint8_t> content;
    std::string sender;
    std::vector<std::string> recipients;
    // Taken once, so the envelope and the count in the ledger come from the same list.
    const std::vector<MailAddress> allRecipients = message.allRecipients();
    try {
        content = makeMessage(message, std::chrono::system_clock::now());
        // Envelope addresses are made inside the same try because an address that cannot be
        // written also throws InvalidValue.
        sender = MessageBuilder::envelopeAddress(message.from);
        for (const MailAddress& recipient : allRecipients)
            recipients.push_back(MessageBuilder::envelopeAddress(recipient));
    } catch (const MessageBuilder::InvalidValue& invalid) {
        throw SendFailure::permanent(invalid.what());
    }
    try {
        // Stands before the ledger call, so a refused endpoint leaves no row. The refusal is
        // permanent because the same endpoint would be refused again.
        requirePlainTextAllowed(endpoint_);
    } catch (const ConnectionError& refused) {
        throw SendFailure::permanent(refused.what());
    }
    // A configuration fault: no connection and no retry can mend it.
    if (credential_.kind == MailCredential::Kind::oauth && !credential_.tokenProvider)
        throw SendFailure::permanent("The account has no OAuth sign-in to send with.");

    // The ledger row comes before the connection.
    if (ledger_)
        ledger_->record(NetworkLedger::Kind::smtp, endpoint_, accountID_, ledgerDetail(allRecipients.size()));

    const auto cancel = std::make_shared<CancelSignal>();
    // If a stop was already requested, the callback runs right here, before the connection is
    // opened. Otherwise it runs on the thread that requests the stop. The lambda holds its own
    // reference to the signal, and the registration lasts until send() is left, so it covers
    // connecting, signing in and submitting.
    const std::stop_callback onStop(stop, [cancel] { cancel->cancel(); });

    std::unique_ptr<SMTPClient> client;
    try {
        client = SMTPClient::open(settings_, cancel);
    } catch (const ConnectionError& error) {
        // Cancelling comes first: the error may be nothing more than the woken wait, and reporting
        // it as retryable would make the outbox send a message the caller had stopped.
        if (cancel->isCancelled())
            throw CancellationError();
        // No retry secures a connection that could not be secured.
        if (error.kind() == ConnectionError::Kind::security)
            throw SendFailure::permanent(error.what());
        // The technical reason goes to the log only, while the failure carries a plain sentence
        // with host and port.
        Log::notice("SMTP connection to " + endpoint_.host + ":" + std::to_string(endpoint_.port) +
                    " failed: " + error.what());
        throw SendFailure::retryable(unreachableText(endpoint_));
    } catch (const SMTPError& error) {
        if (cancel->isCancelled())
            throw CancellationError();
        // A peer that answers with what is no SMTP reply, or too slowly, was reached: its fault is told as
        // it is.
        if (error.kind() == SMTPError::Kind::invalidResponse || error.kind() == SMTPError::Kind::timedOut)
            throw SendFailure::retryable(error.what());
        Log::notice("SMTP connection to " + endpoint_.host + ":" + std::to_string(endpoint_.port) +
                    " failed: " + error.what());
        throw SendFailure::retryable(unreachableText(endpoint_));
    } catch (const std::exception& error) {
        // The last handler, for errors of other types. With no sign of a lasting fault, they count
        // as an unreachable server.
        if (cancel->isCancelled())
            throw CancellationError();
        Log::notice("SMTP connection to " + endpoint_.host + ":" + std::to_string(endpoint_.port) +
                    " failed: " + error.what());
        throw SendFailure::retryable(unreachableText(endpoint_));
    }

    try {
        if (credential_.kind == MailCredential::Kind::oauth) {
            // The token is fetched after the connection is open and inside this try. A failing
            // provider therefore also leads to the disconnect below, and an ordinary exception
            // from it becomes a retryable failure.
            const std::string token = credential_.tokenProvider->accessToken(currentTimestamp());
            client->authenticateXOAuth2(username_, token);
        } else {
            client->authenticate(username_, credential_.password);
        }
        client->send(sender, recipients, content);
    } catch (...) {
        // Disconnect first, then tell the outbox what happened.
        const std::exception_ptr failure = std::current_exception();
        client->quit();
        client.reset();
        if (cancel->isCancelled())
            throw CancellationError();
        // Rethrowing lets the handlers pick by type. The specific ones must stay above
        // std::exception, or a permanent rejection could end up as retryable.
        try {
            std::rethrow_exception(failure);
        } catch (const SMTPSendError& error) {
            throw failureFor(error);
        } catch (const SMTPError& error) {
            throw failureFor(error);
        } catch (const CancellationError&) {
            // Reached when our own signal is not set but something below still reported a
            // cancellation. It passes unchanged, since the handlers after it would turn it into a
            // retry.
            throw;
        } catch (const std::exception& error) {
            throw SendFailure::retryable(error.what());
        } catch (...) {
            throw SendFailure::retryable("The message could not be sent.");
        }
    }
    // Outside the try: client->send() has returned, so the handlers above, which may ask for a
    // retry, must no longer apply.
    client->quit();
}

// The server's stated acceptance decides first, and the cause counts only when the message was not
// accepted. An unknown outcome gets a verdict of its own, because the server may already have the
// message and a second attempt could deliver it twice.
SendFailure LiveSMTPTransport::failureFor(const SMTPSendError& error) {
    switch (error.acceptance()) {
    case SMTPSendError::Acceptance::rejectedPermanently:
        return SendFailure::permanent(error.what());
    case SMTPSendError::Acceptance::unknown:
        return SendFailure::unsafeToRetry(error.what());
    case SMTPSendError::Acceptance::rejectedTransiently:
        return SendFailure::retryable(error.what());
    case SMTPSendError::Acceptance::notAccepted:
        break;
    }
    // A reply from 500 to 599 is a lasting refusal in SMTP, so 550 gives a permanent failure. A
    // 451, or a cause that is no server reply, gives a retryable one.
    const SMTPSendError::Cause& cause = error.cause();
    if (cause.kind == SMTPSendError::Cause::Kind::serverReply && cause.code >= 500 && cause.code <= 599)
        return SendFailure::permanent(error.what());
    return SendFailure::retryable(error.what());
}

// Sorts errors that carry no acceptance, by kind alone. The switch names each kind without a
// default, so a compiler that warns about unhandled enum values points here when a kind is added.
// Until it is placed, such a kind falls through to retryable.
SendFailure LiveSMTPTransport::failureFor(const SMTPError& error) {
    switch (error.kind()) {
    case SMTPError::Kind::sendFailed:
    case SMTPError::Kind::authenticationFailed:
    case SMTPError::Kind::invalidEmailAddress:
    case SMTPError::Kind::messageTooLarge:
        return SendFailure::permanent(error.what());
    case SMTPError::Kind::connectionFailed:
    case SMTPError::Kind::invalidResponse:
    case SMTPError::Kind::commandFailed:
    case SMTPError::Kind::tlsFailed:
    case SMTPError::Kind::unexpectedResponse:
    case SMTPError::Kind::timedOut:
        break;
    }
    return SendFailure::retryable(error.what());
}

} // namespace tolvex
