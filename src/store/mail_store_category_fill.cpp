#include "store/text/mail_classifier.h"
#include "store/mail_store.h"
#include "store/sql/sql_connection.h"

namespace tolvex {

// Older rows carry no List-Id, Precedence or Auto-Submitted values, so the category follows from the
// sender, the subject and the presence of List-Unsubscribe alone.
void MailStore::fillCategories(SQLConnection& db) {
    struct Classified {
        std::int64_t id;
        MailCategory category;
    };
    std::vector<Classified> rows;
    SQLStatement read = db.prepare("SELECT id, fromAddress, subject, listUnsubscribe FROM message");
    while (read.step()) {
        const SQLRow row = read.row();
        MailClassifier::Signals signals;
        signals.fromAddress = row.get<std::string>("fromAddress");
        signals.subject = row.get<std::string>("subject");
        signals.listUnsubscribe = !row.value("listUnsubscribe").isNull();
        rows.push_back({row.get<std::int64_t>("id"), MailClassifier::classify(signals)});
    }
    SQLStatement write = db.prepare("UPDATE message SET category = ? WHERE id = ?");
    for (const Classified& row : rows)
        write.bind(row.category, row.id).execute();
}

} // namespace tolvex
