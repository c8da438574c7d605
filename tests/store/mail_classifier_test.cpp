/*
 * Runs two tables through the mail classifier: one sorts a message into a category from its
 * sender, headers and subject, the other tells whether a message asks for an answer. Each row is
 * judged by itself, with no store and no state carried between rows. Neighbouring rows often
 * differ in a single input, so a pair shows which signal decides and which one wins when several
 * are present.
 */
#include "store/text/mail_classifier.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvex {
namespace {

using std::nullopt;
// Short names keep each table row readable; only the three categories that the classifier table
// expects are named.
constexpr MailCategory primary = MailCategory::primary;
constexpr MailCategory updates = MailCategory::updates;
constexpr MailCategory promos = MailCategory::promos;

// One row of the table. The fields follow the order of the column heading there, which is not the
// order in which the signals are handed to the classifier.
struct ClassifyCase {
    std::string sender;
    bool listUnsubscribe;
    // Absent and empty are different inputs. For the same sender and subject, a missing List-Id
    // gives primary while an empty one gives promos; an empty Auto-Submitted, by contrast, leaves
    // the mail primary.
    std::optional<std::string> listID;
    std::optional<std::string> precedence;
    std::optional<std::string> autoSubmitted;
    std::string subject;
    MailCategory expected;
};

TEST(MailClassifier, ClassifyTable) {
    const std::vector<ClassifyCase> cases = {
        // sender, List-Unsubscribe, List-Id, Precedence, Auto-Submitted, subject, expected
        {"", false, nullopt, nullopt, nullopt, "", primary},
        {"", true, nullopt, nullopt, nullopt, "", promos},
        {"anna@example.com", false, nullopt, nullopt, nullopt, "Dinner tomorrow", primary},
        // Subject phrases never move personal mail out of primary.
        {"anna@example.com", false, nullopt, nullopt, nullopt, "Your receipt", primary},
        // Tokens: 'no', 'reply', 'billing'; "billing" is an entry.
        {"No-Reply.Billing@shop.example", false, nullopt, nullopt, nullopt, "", updates},
        {"NOREPLY@example.com", false, nullopt, nullopt, nullopt, "Hi", updates},
        {"mailer-daemon@mx.example", false, nullopt, nullopt, nullopt, "", updates},
        {"mailer.daemon@mx.example", false, nullopt, nullopt, nullopt, "", primary},
        {"do-not-reply@bank.example", false, nullopt, nullopt, nullopt, "", updates},
        {"do.not.reply@bank.example", false, nullopt, nullopt, nullopt, "", primary},
        {"alerts+weekly@bank.example", false, nullopt, nullopt, nullopt, "", updates},
        {"security_team@bank.example", false, nullopt, nullopt, nullopt, "", promos}, // "team" is marketing
        // An address without an at-sign is all local part; empty pieces are dropped.
        {"support", false, nullopt, nullopt, nullopt, "", updates},
        {"@@noreply@example.com", false, nullopt, nullopt, nullopt, "", updates},
        {"anna@noreply.example", false, nullopt, nullopt, nullopt, "", primary},
        // Both marketing and automated: step 10 does not apply.
        {"news-alerts@paper.example", false, nullopt, nullopt, nullopt, "Morning briefing", promos},
        {"news-alerts@paper.example", false, nullopt, nullopt, nullopt, "Your receipt", updates},
        {"news-alerts@paper.example", false, nullopt, nullopt, "auto-generated", "Morning", updates},
        {"news-alerts@paper.example", false, "<alerts.github.com>", nullopt, nullopt, "Morning", updates},
        {"newsletter@shop.example", false, nullopt, nullopt, nullopt, "Spring sale", promos},
        {"INFO@shop.example", false, nullopt, nullopt, nullopt, "Spring sale", promos},
        // Step 10 comes before step 12.
        {"noreply@shop.example", true, nullopt, nullopt, nullopt, "Spring sale", updates},
        // Auto-Submitted.
        {"anna@example.com", false, nullopt, nullopt, " No ", "Hi", primary},
        {"anna@example.com", false, nullopt, nullopt, "NO", "Hi", primary},
        {"anna@example.com", false, nullopt, nullopt, "", "Hi", primary},
        {"anna@example.com", false, nullopt, nullopt, "\t", "Hi", primary},
        {"anna@example.com", false, nullopt, nullopt, "yes", "Hi", updates},
        {"anna@example.com", false, nullopt, nullopt, "Auto-Replied", "Out of office", updates},
        {"anna@example.com", true, nullopt, nullopt, "\tAuto-Generated ", "Weekly", updates},
        {"anna@example.com", true, nullopt, nullopt, "yes", "Weekly", promos},
        // Precedence.
        {"anna@example.com", false, nullopt, "BULK ", nullopt, "Hi", promos},
        {"anna@example.com", false, nullopt, "list", nullopt, "Hi", updates},
        {"anna@example.com", false, nullopt, "\tJunk", nullopt, "Hi", updates},
        {"anna@example.com", false, nullopt, "first-class", nullopt, "Hi", primary},
        {"anna@example.com", false, nullopt, "bulk", nullopt, "Order confirmation", updates},
        // List headers: never primary.
        {"anna@example.com", false, "", nullopt, nullopt, "Hi", promos},
        {"anna@example.com", false, "Project list <dev.lists.example.org>", nullopt, nullopt, "Hi", promos},
        {"anna@example.com", false, "<Repo.Owner.GitHub.com>", nullopt, nullopt, "Hi", updates},
        {"anna@example.com", false, "team <T123.slack.com>", nullopt, nullopt, "Hi", updates},
        {"anna@example.com", true, nullopt, nullopt, nullopt, "Re: [repo] Fix crash (#42) was merged",
         updates},
        // Subject phrases with their spaces and punctuation.
        {"anna@example.com", true, nullopt, nullopt, nullopt, "482913 is your code", updates},
        {"anna@example.com", true, nullopt, nullopt, nullopt, "This is yours", promos},
        {"anna@example.com", true, nullopt, nullopt, nullopt, "REMINDER: standup", updates},
        {"anna@example.com", true, nullopt, nullopt, nullopt, "Reminder standup", promos},
        {"anna@example.com", true, nullopt, nullopt, nullopt, "ORDER #4471 HAS SHIPPED", updates},
    };
    for (const ClassifyCase& c : cases) {
        // The subject moves up to second place here, although it is sixth in the row. Sender and
        // subject have the same type, as do the three optional headers, so a mix-up would compile
        // and only show as wrong categories.
        const MailClassifier::Signals signals{c.sender, c.subject,    c.listUnsubscribe,
                                              c.listID, c.precedence, c.autoSubmitted};
        EXPECT_EQ(toRaw(MailClassifier::classify(signals)), toRaw(c.expected))
            << "sender '" << c.sender << "' subject '" << c.subject << "' unsubscribe " << c.listUnsubscribe
            << " list-id '" << c.listID.value_or("<none>") << "' precedence '"
            << c.precedence.value_or("<none>") << "' auto-submitted '" << c.autoSubmitted.value_or("<none>")
            << "'";
    }
}

// The snippet decides whenever it has text; the subject is used only when the snippet is empty.
// "Can you help?" therefore gives false above "Thanks!" and true above an empty snippet. The
// German and Spanish rows in capitals need case folding beyond ASCII, for Ö and Í.
TEST(MailClassifier, NeedsReplyTable) {
    struct Case {
        std::string subject;
        std::string snippet;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"Can you help?", "Thanks!", false}, // the snippet is examined, not the subject
        {"Can you help?", "", true},
        {"", "?", true},
        {"", "", false},
        {"Report", "PLEASE send the figures by Friday.", true},
        {"Report", "Let me know when it's done", true},
        {"Report", "Here are the figures.", false},
        {"Re: Treffen", "Kannst du morgen kommen", true},
        {"Re: Treffen", "KÖNNTEN SIE mir das schicken", true},
        {"Re: réunion", "Pouvez-vous confirmer", true},
        {"Re: reunión", "¿PODRÍAS venir mañana", true},
        {"Re: plan", "I confirmed the booking.", true}, // a plain substring test
        {"Re: plan", "All done, see attached.", false},
    };
    // Subject and snippet are both strings, so their order in the call matters: swapped, the first
    // row would be judged on "Can you help?" and give true.
    for (const Case& c : cases) {
        EXPECT_EQ(MailClassifier::needsReply(c.subject, c.snippet), c.expected)
            << "subject '" << c.subject << "' snippet '" << c.snippet << "'";
    }
}

} // namespace
} // namespace tolvex
