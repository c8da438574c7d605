/*
 * Keeps mail templates and one signature per account. Templates are read in byte order and then
 * sorted by the rules of the user's language, while saving one replaces any other whose name
 * differs only in case. A blank signature is stored as no row at all, so reading it back gives no
 * value.
 */
#include "store/sql/database_queue.h"
#include "store/mail_store.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace tolvex {
namespace {

// A case-insensitive collator of the user's locale. Without a locale preference (the C locale, which
// ICU calls en_US_POSIX and collates in byte order) the root collation stands in.
std::unique_ptr<icu::Collator> nameCollator() {
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX")
        locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        // ICU calls do nothing when handed a status that already holds a failure, so it must be
        // reset before the second try.
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (U_FAILURE(status) || !collator)
        return nullptr;
    // Secondary strength ignores case but keeps accents apart: "Resume" equals "resume", while
    // "résumé" differs from both.
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

void sortByName(std::vector<MailTemplate>& templates) {
    const std::unique_ptr<icu::Collator> collator = nameCollator();
    if (!collator)
        return; // left in byte order
    // Each name is converted to UTF-16 once here instead of at every comparison. The templates are
    // moved out, so the vector is cleared before it is refilled.
    std::vector<std::pair<icu::UnicodeString, MailTemplate>> keyed;
    keyed.reserve(templates.size());
    for (MailTemplate& mailTemplate : templates)
        keyed.emplace_back(icu::UnicodeString::fromUTF8(mailTemplate.name), std::move(mailTemplate));
    // The rows come in byte order of name, so names equal to the collator stay in that order.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        UErrorCode status = U_ZERO_ERROR;
        return collator->compare(a.first, b.first, status) == UCOL_LESS;
    });
    templates.clear();
    for (auto& [key, mailTemplate] : keyed)
        templates.push_back(std::move(mailTemplate));
}

// True when the text holds nothing but white space and line breaks.
bool isBlank(const std::string& text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < unicode.length();) {
        const UChar32 c = unicode.char32At(i);
        if (!u_isUWhiteSpace(c))
            return false;
        // Steps by a whole code point, which takes two UTF-16 units outside the basic plane. Empty
        // text never enters the loop and counts as blank.
        i = unicode.moveIndex32(i, 1);
    }
    return true;
}

} // namespace

std::vector<MailTemplate> MailStore::fetchTemplates() {
    std::vector<MailTemplate> templates = dbQueue->read([](SQLConnection& db) {
        return db.fetchAll<MailTemplate>("SELECT * FROM template ORDER BY name, id");
    });
    // Sorted after the read has returned, so the database is not held during collation.
    sortByName(templates);
    return templates;
}

MailTemplate MailStore::saveTemplate(const MailTemplate& mailTemplate) {
    return dbQueue->write([&](SQLConnection& db) {
        // IS NOT also works for a new template, whose id is NULL: it is then true for every stored
        // row, whereas <> would give NULL and delete nothing.
        db.execute("DELETE FROM template WHERE lower(name) = lower(?) AND id IS NOT ?", mailTemplate.name,
                   mailTemplate.id);
        MailTemplate saved = mailTemplate;
        // An update that changes 0 rows means the template was deleted meanwhile, so it is
        // inserted again.
        if (!saved.id || db.update("template", saved, "id") == 0)
            db.insert("template", saved);
        return saved;
    });
}

bool MailStore::deleteTemplate(std::int64_t id) {
    return dbQueue->write(
        [&](SQLConnection& db) { return db.execute("DELETE FROM template WHERE id = ?", id) > 0; });
}

std::optional<std::string> MailStore::fetchSignature(const std::string& accountID) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchOne<std::string>("SELECT text FROM signature WHERE accountID = ?", accountID);
    });
}

void MailStore::saveSignature(const std::string& accountID, const std::string& text) {
    dbQueue->write([&](SQLConnection& db) {
        if (isBlank(text))
            db.execute("DELETE FROM signature WHERE accountID = ?", accountID);
        else
            db.upsert("signature", SignatureRecord{accountID, text}, {"accountID"});
    });
}

} // namespace tolvex
