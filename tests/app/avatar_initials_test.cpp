/*
 * Checks that an avatar's initials come from the name's first two words, or from the address when
 * the name is empty.
 */
#include "app/theme/avatar_initials.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

TEST(AvatarInitials, FirstCharactersOfTheFirstTwoWords) {
    struct Case {
        const char* name;
        const char* address;
        const char* initials;
    };
    // A name of blanks gives a question mark instead of falling back to the address. One character
    // can yield more than one code point: ß becomes SS, and a flag stays whole.
    const Case cases[] = {
        {"Anna Maria Berg", "x@y", "AM"},
        {"anna", "x@y", "A"},
        {"", "john.smith@example.com", "JS"},
        {"", "j_doe@example.com", "JD"},
        {"  ", "john.smith@example.com", "?"},
        {". .", "x@y", "?"},
        {"", "", "?"},
        {"ßtraße", "x@y", "SS"},
        {"élodie durand", "x@y", "ÉD"},
        {"e\u0301mile", "x@y", "E\u0301"},
        {"\U0001F1E9\U0001F1EA Team", "x@y", "\U0001F1E9\U0001F1EAT"},
        {"\u1F00lpha", "x@y", "\u1F08"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(avatarInitials(c.name, c.address), c.initials) << c.name << " / " << c.address;
    }
}

} // namespace
} // namespace tolvex
