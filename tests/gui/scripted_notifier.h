// A notifier that shows nothing and answers with the authorization the test sets; asking grants only when
// that is already "authorized", and is counted.
#pragma once

#include "app/ports/mail_notifier.h"

namespace tolvex::test {

class ScriptedNotifier final : public MailNotifier {
public:
    void notifyNewMail(const std::vector<StoredMessage>&, const std::set<std::int64_t>&,
                       const std::optional<std::string>&) override {}
    NotificationAuthorization notificationSettings() const override { return status; }
    bool requestAuthorization() const override {
        ++requests;
        return status == NotificationAuthorization::authorized;
    }

    NotificationAuthorization status = NotificationAuthorization::notDetermined;
    mutable int requests = 0;
};

} // namespace tolvex::test
