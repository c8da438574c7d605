// Saved reply templates in the model.
#include "app/compose_fixture.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

// Checks that saving and deleting reply templates keeps the model's list, the store behind it and
// the status text in step. Each test drives the model, then reads both the list and the store, so
// a change that reached only one of them would fail.
std::vector<std::string> names(const std::vector<MailTemplate>& templates) {
    std::vector<std::string> list;
    for (const MailTemplate& each : templates) {
        list.push_back(each.name);
    }
    return list;
}

TEST(ComposeModelTemplates, ATrimmedNameReplacesTheTemplateOfThatNameInAnyCase) {
    ComposeFixture fixture;
    fixture.model->saveTemplate("thanks", "Old", "Old body");
    fixture.model->saveTemplate("Agenda", "Agenda {date}", "Hi {first_name},");
    // Trimmed to "Thanks", this matches "thanks" whatever the case. The new spelling, subject and
    // body win, so two templates remain, not three.
    fixture.model->saveTemplate(" \tThanks  ", "Thank you, {name}", "Dear {name},\n\nThank you!\n");

    EXPECT_EQ(fixture.model->status.get(), "Saved template \"Thanks\"");
    EXPECT_EQ(names(fixture.model->templates.get()), (std::vector<std::string>{"Agenda", "Thanks"}));
    const MailTemplate saved = fixture.model->templates->back();
    EXPECT_EQ(saved.subject, "Thank you, {name}");
    EXPECT_EQ(saved.body, "Dear {name},\n\nThank you!\n");
    EXPECT_EQ(fixture.store->fetchTemplates(), fixture.model->templates.get());
}

TEST(ComposeModelTemplates, ABlankNameOrATemplateNeverSavedDoesNothing) {
    ComposeFixture fixture;
    fixture.model->saveTemplate("Agenda", "", "Points:");
    // The save above may write its own status, so a marker shows whether the blank save wrote one.
    fixture.model->status = "Ready";
    fixture.model->saveTemplate(" \t ", "Subject", "Body");
    EXPECT_EQ(fixture.model->status.get(), "Ready");
    EXPECT_EQ(fixture.store->fetchTemplates().size(), 1u);

    // It shares the saved template's name but was never saved itself, so deletion must not match
    // by name.
    MailTemplate unsaved;
    unsaved.name = "Agenda";
    fixture.model->deleteTemplate(unsaved);
    EXPECT_EQ(fixture.store->fetchTemplates().size(), 1u);

    fixture.model->deleteTemplate(fixture.model->templates->front());
    EXPECT_TRUE(fixture.model->templates->empty());
    EXPECT_TRUE(fixture.store->fetchTemplates().empty());
    EXPECT_EQ(fixture.model->status.get(), "Ready");
}

} // namespace
} // namespace tolvex::test
