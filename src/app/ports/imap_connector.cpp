/*
 * Supplies the syncer step shared by connectors that do not override it; opening the session and
 * making the transport are left to the subclasses.
 */
#include "app/ports/imap_connector.h"

#include "privacy/mail_html_pipeline.h"
#include "sync/account_syncer.h"

namespace tolvex {

std::shared_ptr<AccountSyncer> IMAPConnector::makeSyncer(const AccountConfig& account,
                                                         std::shared_ptr<MailStore> store,
                                                         std::unique_ptr<IMAPSession> session,
                                                         std::unique_ptr<SMTPTransport> transport,
                                                         bool saveSentCopy) {
    // The syncer is keyed by the account's email, not its sign-in name, and takes over the session
    // and transport, so the caller's pointers are empty afterwards.
    return std::make_shared<AccountSyncer>(account.email, std::move(store), std::move(session),
                                           MailHTMLPipeline::standard(), 200, std::move(transport),
                                           saveSentCopy);
}

} // namespace tolvex
