/*
 * Exercises templates and signatures through a mail store on an encrypted file, and the filling of
 * placeholders without a store. The store tests save through store() and read the result back with
 * fetchTemplates or fetchSignature, and they turn to raw() for a trigger or a row count. Sort
 * order and date text depend on ICU's process-wide locale, so the sorting and expansion tests pin
 * it with a scoped object.
 */
#include "store_test_support.h"

#include <SQLiteCpp/Exception.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace tolvex::test {
namespace {

class StoreTemplates : public StoreTest {
protected:
    // Keeps the order in which fetchTemplates returns the templates, so comparing with a vector
    // checks the sorting as well as the content.
    std::vector<std::string> names() {
        std::vector<std::string> result;
        for (const MailTemplate& mailTemplate : store().fetchTemplates())
            result.push_back(mailTemplate.name);
        return result;
    }
};

// ICU's process-wide locale, put back after the test.
class ScopedLocale {
public:
    // saved_ is filled before the body changes the default, so one scope after another each puts
    // back what it found.
    explicit ScopedLocale(const char* name) : saved_(icu::Locale::getDefault()) { setDefault(name); }
    ~ScopedLocale() { setDefault(saved_.getName()); }

private:
    static void setDefault(const char* name) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    icu::Locale saved_;
};

TEST_F(StoreTemplates, SavingUnderANameReplacesTemplatesOfThatNameWithASCIILettersFolded) {
    // Without an id the store picks one and hands it back in the returned template.
    const MailTemplate weekly = store().saveTemplate({std::nullopt, "weekly REPORT", "Old", "old"});
    const MailTemplate resume = store().saveTemplate({std::nullopt, "RÉSUMÉ", "CV", "attached"});
    ASSERT_TRUE(weekly.id && resume.id);
    EXPECT_NE(weekly.id, resume.id);

    // Differs from "weekly REPORT" only in the case of ASCII letters, so it takes that template's
    // place: four saves leave three templates.
    const MailTemplate replacement = store().saveTemplate({std::nullopt, "Weekly report", "New", "new"});
    EXPECT_EQ(store().saveTemplate({std::nullopt, "Résumé", "CV", "attached"}).name, "Résumé");
    const std::vector<MailTemplate> templates = store().fetchTemplates();
    ASSERT_EQ(templates.size(), 3u);
    EXPECT_EQ(templates[2], replacement);
    // Only ASCII letters fold, so the two spellings of Résumé are different names.
    EXPECT_EQ(names(), (std::vector<std::string>{"RÉSUMÉ", "Résumé", "Weekly report"}));
}

TEST_F(StoreTemplates, SavingWithAnIdUpdatesInPlaceOrInsertsUnderThatId) {
    MailTemplate thanks = store().saveTemplate({std::nullopt, "Thanks", "Thank you", "Dear {name}"});
    const MailTemplate other = store().saveTemplate({std::nullopt, "Other", "o", "o"});
    thanks.body = "Hello {first_name}";
    // thanks carries the id from its first save, so this changes the existing row and adds none.
    EXPECT_EQ(store().saveTemplate(thanks), thanks);
    EXPECT_EQ(store().fetchTemplates(), (std::vector<MailTemplate>{other, thanks}));

    EXPECT_TRUE(store().deleteTemplate(*thanks.id));
    EXPECT_FALSE(store().deleteTemplate(*thanks.id));
    // The id is no longer in the table, so this save has to insert, and it keeps the given id
    // instead of drawing a new one.
    EXPECT_EQ(store().saveTemplate(thanks), thanks);
    EXPECT_EQ(store().fetchTemplates(), (std::vector<MailTemplate>{other, thanks}));

    // Renaming onto another template's name removes the other one.
    thanks.name = "OTHER";
    // "OTHER" folds to the same name as "Other", so the template with the other id goes and only
    // the renamed one is left.
    store().saveTemplate(thanks);
    EXPECT_EQ(store().fetchTemplates(), std::vector<MailTemplate>{thanks});
}

TEST_F(StoreTemplates, AFailedSaveKeepsTheTemplateItWouldHaveReplaced) {
    const MailTemplate weekly = store().saveTemplate({std::nullopt, "Weekly", "s", "b"});
    // Created after the first save, which has to succeed. The trigger is part of the database
    // file's schema, so it binds the store's own connection too, and whatever the next save
    // removed to make room must come back when its insert fails.
    raw().write([](SQLConnection& db) {
        db.executeScript(
            "CREATE TRIGGER refuse BEFORE INSERT ON template BEGIN SELECT RAISE(ABORT, 'no'); END");
    });
    EXPECT_THROW(store().saveTemplate({std::nullopt, "WEEKLY", "s2", "b2"}), SQLite::Exception);
    EXPECT_EQ(store().fetchTemplates(), std::vector<MailTemplate>{weekly});
}

TEST_F(StoreTemplates, TheListIsSortedInTheUsersLanguageIgnoringCase) {
    // Saved out of order, so insertion order cannot pass for sorting. Byte order cannot either: it
    // would put "Zebra" before "alpha" and "Ärende" after both.
    for (const char* name : {"Zebra", "Beta", "Ärende", "alpha", "émile", "Gamma"})
        store().saveTemplate({std::nullopt, name, "", ""});
    {
        const ScopedLocale c("en_US_POSIX"); // what ICU makes of the C locale
        EXPECT_EQ(names(), (std::vector<std::string>{"alpha", "Ärende", "Beta", "émile", "Gamma", "Zebra"}));
    }
    {
        // Nothing is saved between the blocks, so the order has to follow the locale in force when
        // the list is fetched.
        const ScopedLocale german("de_DE");
        EXPECT_EQ(names(), (std::vector<std::string>{"alpha", "Ärende", "Beta", "émile", "Gamma", "Zebra"}));
    }
    {
        const ScopedLocale swedish("sv_SE"); // Ä is a letter of its own after Z
        EXPECT_EQ(names(), (std::vector<std::string>{"alpha", "Beta", "émile", "Gamma", "Zebra", "Ärende"}));
    }
}

TEST_F(StoreTemplates, SignaturesAreKeptAsWrittenAndDeletedWhenBlank) {
    EXPECT_EQ(store().fetchSignature("a"), std::nullopt);
    store().saveSignature("a", "\n\n-- \nJane\n\n");
    store().saveSignature("b", "Bob");
    EXPECT_EQ(store().fetchSignature("a"), "\n\n-- \nJane\n\n");
    store().saveSignature("a", "Jane Doe");
    EXPECT_EQ(store().fetchSignature("a"), "Jane Doe");

    // A non-breaking space counts as blank just like ASCII whitespace, so this text removes the
    // row.
    store().saveSignature("a", " \t\r\n\u00a0\n ");
    EXPECT_EQ(store().fetchSignature("a"), std::nullopt);
    // A blank text for a key without a row is no error and stores nothing.
    store().saveSignature("nobody", "");
    EXPECT_EQ(store().fetchSignature("b"), "Bob");
    // Counting rows shows that blank signatures are really gone; fetchSignature alone could not
    // tell a missing row from a hidden blank one.
    EXPECT_EQ(raw().read([](SQLConnection& db) {
        return *db.fetchOne<std::int64_t>("SELECT COUNT(*) FROM signature");
    }),
              1);
}

struct ExpansionCase {
    std::optional<std::string> name;
    std::optional<std::string> address;
    std::string text;
    std::string expected;
};

TEST(MailTemplateExpansion, FillsNameFirstNameAndDate) {
    const ScopedLocale english("en_US");
    // ICU takes ownership of the new zone, so nothing here deletes it. The day depends on the
    // zone: at UTC+14 the instant below would already be March 6.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    const Timestamp date = at(1709640000); // 2024-03-05 12:00 UTC
    // A trimmed name wins; a blank or missing one gives way to the address text before "@", with
    // leading "@" signs skipped. If nothing is left, the space before the placeholder goes too:
    // "Hi {first_name}," becomes "Hi,". Placeholders are case-sensitive, and inserted text is not
    // expanded again, so the name "{date}" stays as it is.
    const std::vector<ExpansionCase> cases{
        {"  Jane Doe\t", "jane@example.org", "{name}|{first_name}", "Jane Doe|Jane"},
        {" \t ", "sales.team@example.org", "{name}|{first_name}", "sales.team|sales.team"},
        {std::nullopt, "@@x@y", "{name}", "x"},
        {std::nullopt, std::nullopt, "Hi {first_name}, dear {name}!", "Hi, dear!"},
        {"Doe, Jane Ann", std::nullopt, "Hi {first_name} ({name})", "Hi Jane (Doe, Jane Ann)"},
        {"Smith,", std::nullopt, "Hi {first_name},", "Hi,"},
        {"Ann", std::nullopt, "{Name} {NAME} {first_name}{first_name} {name}", "{Name} {NAME} AnnAnn Ann"},
        {"{date}", std::nullopt, "{name} on {date}", "{date} on March 5, 2024"},
    };
    for (const ExpansionCase& expansion : cases) {
        // The body holds the text twice, so later occurrences must be filled as well and the line
        // break must survive.
        const MailTemplate mailTemplate{1, "t", expansion.text, expansion.text + "\n" + expansion.text};
        const MailTemplate::Expanded filled =
            mailTemplate.expandPlaceholders(expansion.name, expansion.address, date);
        EXPECT_EQ(filled.subject, expansion.expected) << expansion.text;
        EXPECT_EQ(filled.body, expansion.expected + "\n" + expansion.expected) << expansion.text;
        EXPECT_EQ(mailTemplate.subject, expansion.text);
    }
    // The first name is the word after the comma, however many spaces precede it; without a comma
    // it is the first word.
    EXPECT_EQ(MailTemplate::firstName("Doe,   Jane"), "Jane");
    EXPECT_EQ(MailTemplate::firstName("Jane"), "Jane");
}

} // namespace
} // namespace tolvex::test
