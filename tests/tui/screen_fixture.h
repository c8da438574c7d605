// A headless model without a store, seeded directly with what the screens show: one account with its
// folders, a page of messages dated well in the past, and an open message. Dates and texts are formatted
// in UTC and US English.
#pragma once

#include "app/app_model.h"
#include "app/model_fixture.h"
#include "tui/terminal_ui.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::test {

// Sets the environment and ICU's own defaults, since either may be asked when a date is formatted.
// Both hold for the whole process, so this must run before the first text is made.
inline void pinLocaleAndZone() {
    setenv("TZ", "UTC", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    // The default takes ownership of the new zone, so it is not deleted here.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    // ICU calls do nothing when handed a status that already holds an error, so it has to start as
    // success.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
}

// 14 March 2026 plus `hours`.
inline Timestamp pastDate(int hours) {
    using namespace std::chrono;
    // Zero stands for 9:00 UTC and not midnight: −10 gives 23:00 on 13 March, and 20 gives 5:00 on
    // 15 March.
    return time_point_cast<microseconds>(sys_days{year{2026} / 3 / 14} + std::chrono::hours(9 + hours));
}

// The id also serves as the uid and builds the message and thread ids, so id 5 gives "t5" and
// distinct ids never share a thread. Messages start as read; a test clears that where it needs an
// unread one.
inline StoredMessage listedMessage(std::int64_t id, const std::string& account, const std::string& subject,
                                   const std::string& name, const std::string& address, int hours) {
    StoredMessage message;
    message.id = id;
    message.accountID = account;
    message.mailbox = "INBOX";
    message.uid = id;
    message.messageID = "<m" + std::to_string(id) + "@example.org>";
    message.subject = subject;
    message.fromName = name;
    message.fromAddress = address;
    message.date = pastDate(hours);
    message.seen = true;
    message.threadID = "t" + std::to_string(id);
    return message;
}

// The id must be that of the message the body belongs to.
inline StoredBody textBody(std::int64_t id, const std::string& text) {
    StoredBody body;
    body.messageRowID = id;
    body.text = text;
    return body;
}

class ScreenFixture : public ModelFixture {
public:
    static constexpr const char* alice = "alice@example.com";

    // The locale is pinned first, then the model gets its account, and the interface is made on
    // the finished model. Its clock stands 79 days after the base date, at 9:00 on 1 June 2026.
    ScreenFixture() {
        pinLocaleAndZone();
        model = makeModel();
        model->headless = true;
        addAccount(alice, "Alice", true);
        ui = TerminalUI::make(model);
        // Later in the same year as the seeded mail, so its dates read the same on any day.
        ui->clock = [] { return pastDate(24 * 79); };
    }

    // The config goes both into the account list and into a runtime stored under the address. Each
    // address should be added once: a repeat would replace the runtime but add a second list
    // entry.
    void addAccount(const std::string& email, const std::string& name, bool canSend) {
        AccountConfig config;
        config.email = email;
        config.displayName = name;
        // Having an SMTP endpoint is what makes an account able to send; its contents do not
        // matter here.
        if (canSend) {
            config.smtp = ServerEndpoint{};
        }
        model->accounts.mutate([&](std::vector<AccountConfig>& list) { list.push_back(config); });
        auto runtime = std::make_shared<AccountRuntime>();
        runtime->config = config;
        for (const auto& [folder, role] : std::vector<std::pair<std::string, std::optional<std::string>>>{
                 {"INBOX", "inbox"}, {"Archive", "archive"}, {"Sent", "sent"}, {"Trash", "trash"}}) {
            StoredFolder stored;
            stored.accountID = email;
            stored.name = folder;
            stored.role = role;
            runtime->folders.push_back(stored);
        }
        model->runtimes.mutate([&](AppModel::Runtimes& map) { map[email] = runtime; });
    }

    // The inbox of Alice with four conversations, the second one open by itself.
    void seedInbox() {
        model->selectedFolder = FolderRef::folder(alice, "INBOX");
        model->inboxTab = std::nullopt;
        // Newest first, from 30 hours after the base down to 0. The third has neither subject nor
        // sender name, so its row must do with the address.
        std::vector<StoredMessage> list = {
            listedMessage(1, alice, "Quarterly invoice", "Billing", "billing@shop.example", 30),
            listedMessage(2, alice, "Lunch on Friday?", "Ann Lee", "ann@example.org", 20),
            listedMessage(3, alice, "", "", "noreply@service.example", 10),
            listedMessage(4, alice, "Trip photos", "Bob", "bob@example.net", 0),
        };
        list[0].seen = false;
        list[0].snippet = "Your invoice for March is ready";
        list[1].snippet = "Shall we try the new place";
        list[2].flagged = true;
        list[3].hasAttachment = true;
        model->messages = list;
        model->unread = {{FolderRef::allInboxes(), 1}, {FolderRef::folder(alice, "INBOX"), 1}};
        // The count of 3 is for the list row only; the open conversation below holds a single
        // message.
        Conversation lunch;
        lunch.latest = list[1];
        lunch.count = 3;
        model->conversationInfo = {{2, lunch}};
        // Id 2 ties the selection, conversation, bodies and attachments together, so a change to
        // one needs the others to follow.
        model->selection = std::set<std::int64_t>{2};

        StoredBody body = textBody(2, "Hi Alice,\n\nShall we try the new place on Friday at noon?\n\nAnn");
        body.trackersRemoved = 1;
        body.remoteBlocked = 2;
        model->conversation = {list[1]};
        model->body = body;
        model->conversationBodies = {{2, body}};
        // Only the length of the attachment matters: 12'300 bytes give the "12 KB" that the reader
        // shows.
        model->attachments = {
            {2, {MailAttachment{7, "menu.pdf", "application/pdf", std::vector<std::uint8_t>(12'300)}}}};
    }

    std::shared_ptr<AppModel> model;
    std::shared_ptr<TerminalUI> ui;
};

} // namespace tolvex::test
