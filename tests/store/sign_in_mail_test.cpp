/*
 * Checks how SignInMail picks a one-time code out of text and how it tells a sign-in message from
 * ordinary mail. Tables of inputs run through findCode first, one rule at a time: shape of the
 * code, nearby keyword, look-alikes such as prices and dates, and more than one candidate. The
 * later tables put subject, preview and body together for isSignInMail and extractCode, which look
 * at different lengths of the body. The last test calls extractCode from several threads at once
 * and reads the results after they have joined.
 */
#include "store/text/sign_in_mail.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tolvex {
namespace {

std::string repeated(std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// `count` characters of filler holding neither a keyword nor a digit; each "é" is two code points but one
// character, so byte or code point counting would be caught.
std::string filler(int count) {
    // The two spaces count towards the total, so count must be at least 2; below that the loop
    // adds nothing and the result is still two characters long. The spaces also keep the accented
    // letters from touching a keyword or a code.
    return " " + repeated("e\u0301", count - 2) + " ";
}

struct FindCase {
    std::string text;
    std::optional<std::string> code;
};

void expectFindCases(const std::vector<FindCase>& cases) {
    for (const FindCase& testCase : cases) {
        // A failed row prints its text and the loop goes on, so one run shows all the rows that
        // fail.
        EXPECT_EQ(SignInMail::findCode(testCase.text), testCase.code) << testCase.text;
    }
}

// Runs of four to eight digits are codes, three and nine are not. Two groups of three come back
// with their space or hyphen as written, and the letter groups need more than a hyphen between
// them: AB1-2CD passes, abc-def does not.
TEST(SignInMailFindCode, CodeShapes) {
    expectFindCases({
        {"Your verification code is 4829.", "4829"},
        {"Your verification code is 48291.", "48291"},
        {"Your verification code is 482913", "482913"},
        {"Your verification code is 4829137", "4829137"},
        {"Your one-time passcode: 48291734", "48291734"},
        {"code 482917345", std::nullopt}, // nine digits never yield a code
        {"code 123", std::nullopt},
        {"Your code is 123 456", "123 456"},
        {"Your code is 123-456", "123-456"},
        {"AB1-2CD is your code", "AB1-2CD"},
        {"Your verification code is KX7-9QD", "KX7-9QD"},
        {"abc-def is your code", std::nullopt},
        {"Abc-Def is your code", std::nullopt},
    });
}

// Four-digit numbers from 1990 to 2100 count as years, both ends included, so 1989 and 2101 are
// still codes. The rule looks at the digits as written: 02024 has five and is returned.
TEST(SignInMailFindCode, YearsArePassedOver) {
    expectFindCases({
        {"code 2024", std::nullopt},
        {"code 1990", std::nullopt},
        {"code 2100", std::nullopt},
        {"code 1989", "1989"},
        {"code 2101", "2101"},
        {"code 02024", "02024"},
    });
}

// A keyword inside a longer word or touching a digit does not count, though the plural "codes" and
// the German compound do. Upper case must match for accented letters too, which ASCII-only case
// folding would miss.
TEST(SignInMailFindCode, KeywordMustStandAlone) {
    expectFindCases({
        {"barcode 482913", std::nullopt},
        {"decode 482913", std::nullopt},
        {"code2 482913", std::nullopt},
        {"2code 482913", std::nullopt},
        {"codes: 482913", "482913"},
        {"CODE 482913", "482913"},
        {"Ihr Bestätigungscode lautet 582013", "582013"},
        {"IHR BESTÄTIGUNGSCODE LAUTET 582013", "582013"},
        {"Tu código es 582013", "582013"},
        {"Votre code de VÉRIFICATION : 582013", "582013"},
        {"Your OTP is 582013", "582013"},
        {"Your PIN is 5820", "5820"},
        {"Your one-time login: 582013", "582013"},
        {"482913 and 551234 were drawn", std::nullopt}, // codes but no keyword at all
    });
}

// What touches the digits decides. A full stop that ends a sentence is harmless, as in "code is
// 4829.", but in "4829.5" it makes the number a decimal. Likewise "4829 - total" keeps its code
// because a space comes before the dash, while "-482913" is refused.
TEST(SignInMailFindCode, PricesRatiosOrderNumbersAndDatesAreNoCodes) {
    expectFindCases({
        {"code: total 1299.50 USD", std::nullopt},
        {"code: total 1299,50 EUR", std::nullopt},
        {"promo code: save 2500% today", std::nullopt},
        {"code 1234/5678", std::nullopt},
        {"Order #482913 code", std::nullopt},
        {"code sent on 12/05/2024 at 10:30", std::nullopt},
        {"code sent on 2024-05-12", std::nullopt},
        {"code ref.482913", std::nullopt},
        {"code x:482913", std::nullopt},
        {"code -482913", std::nullopt},
        {"code $1,299 or 4829abc", std::nullopt},
        {"code 4829.5", std::nullopt},
        {"Your code 4829 - total 12.50 EUR, 15% off, order #99812", "4829"},
        {"Code 582013 sent 2025-03-14 at 14:05", "582013"},
    });
}

// Two different candidates give no result, since nothing tells which one is meant; a repeat of the
// same text is no conflict.
TEST(SignInMailFindCode, OneDistinctCodeOnly) {
    expectFindCases({
        {"code 4829 or code 5931", std::nullopt},
        {"code 4829, again: code 4829", "4829"},
        {"Your code 1234. Your backup code 5678", std::nullopt},
        {"code 123 456 or 123-456", std::nullopt}, // distinct as matched text
    });
}

// The whole keyword has to fit in the 80 characters next to the code. With filler(76) the gap and
// the four letters of "code" make exactly 80; with filler(77) they make 81 and the code is lost.
// In the flag row 4 + 1 + 74 + 1 is again 80.
TEST(SignInMailFindCode, KeywordWindowIsEightyCharactersEachSide) {
    expectFindCases({
        {"code" + filler(76) + "482913", "482913"},
        {"code" + filler(77) + "482913", std::nullopt},
        {"482913" + filler(76) + "code", "482913"},
        {"482913" + filler(77) + "code", std::nullopt},
        {"482913" + filler(200) + "code", std::nullopt},
        // Wide characters (a flag is two code points, eight bytes) also count one each.
        {"code " + repeated("\U0001F1E9\U0001F1EA", 74) + " 482913", "482913"},
    });
}

// The bytes ff and fe never occur in UTF-8, c3 lacks its second byte and e2 82 is cut short at the
// end. In the literals the space after an escape also ends it; a hex digit there would be read as
// part of the escape.
TEST(SignInMailFindCode, InvalidUTF8DoesNotStopTheSearch) {
    expectFindCases({
        {"code \xff\xfe 482913", "482913"},
        {"\xc3 code: 4829 \xe2\x82", "4829"},
    });
}

TEST(SignInMailIsSignInMail, Table) {
    struct Case {
        std::string subject;
        std::string preview;
        std::string body;
        bool expected;
    };
    // Here the code sits past the 1500 characters that extractCode searches, yet the mail must
    // still be recognised. The row with filler(4001) shows that this longer reach has an end as
    // well.
    const std::string lateBody = filler(2000) + "Your code: 482913";
    const std::vector<Case> cases = {
        {"Your verification code", "", "", true},
        {"Password reset request", "Weekly digest", "Prices from 49.99", true},
        {"RESET YOUR PASSWORD", "", "", true},
        {"Passwort zurücksetzen", "", "", true},
        {"Réinitialisation du mot de passe", "", "", true},
        {"Confirma tu contraseña", "", "", true},
        // A code in the subject counts only when the subject also has "code", "código" or "pin" inside it.
        {"Vérification 482913 shipping", "", "", true},
        {"Vérification 482913", "", "", false},
        {"Your PIN: 4829", "", "", true},
        {"Código 4829", "", "", true},
        // An empty preview is skipped and the body still examined.
        {"Hello", "", "Your code is 482913", true},
        {"Hello", "", "Click here to sign in to Acme.", true},
        {"Hello", "Use the magic link below", "", true},
        {"Hello", "Your code is 4829", "", true},
        {"Hello", "", lateBody, true},
        {"Hello", "", filler(4001) + "Your code: 482913", false},
        {"Lunch on Friday?", "Are you free at 12:30?", "See you at the cafe on 5th street, table 14.", false},
        {"Summer sale", "Save 25% on 1,299 items", "Use the promo code at checkout. Prices from 49.99.",
         false},
        {"Your order #4829113 has shipped", "", "Track order #4829113 on 2025-03-14.", false},
        {"", "", "", false},
    };
    for (const Case& testCase : cases) {
        // The body is cut to 60 bytes in the failure message because some rows hold thousands of
        // characters. The cut may split a character, which affects only the printed text.
        EXPECT_EQ(SignInMail::isSignInMail(testCase.subject, testCase.preview, testCase.body),
                  testCase.expected)
            << testCase.subject << " | " << testCase.preview << " | " << testCase.body.substr(0, 60);
    }
}

TEST(SignInMailExtractCode, RealLookingMails) {
    struct Case {
        std::string subject;
        std::string body;
        std::optional<std::string> code;
    };
    // The subject wins over the body, as the row with 1111 and 2222 shows. In the first mail the
    // street number 1200 has a valid shape, but it starts 90 characters after the start of "code",
    // outside the window of 80, so 739 204 stays the only candidate.
    const std::vector<Case> cases = {
        {"Your Acme sign-in code",
         "Hi Sam,\n\nUse 739 204 to sign in. This code expires in 10 minutes.\n\nIf you did not request it, "
         "you can ignore this email.\n\nAcme, 1200 Market St, Suite 400",
         "739 204"},
        {"Here is your launch code: 48291734", "Somebody is signing in to your account.", "48291734"},
        {"Security alert",
         "Your one-time passcode is 5810. Do not share it.\nTransaction of $1,250.00 on 03/14/2025 at 14:05.",
         "5810"},
        {"Order #4829113 confirmation", "Your verification code is 662901. Order total: 129.95 EUR.",
         "662901"},
        {"Confirm your email", "Enter the code 482-913 in the app. Valid until 2025-03-14.", "482-913"},
        {"[Forge] Please verify your device",
         "Verification code: 7741\n\nIf you run into problems, contact support. Sent 2025.", "7741"},
        {"Ihr Bestätigungscode", "Ihr Bestätigungscode lautet: 330912. Er ist 15 Minuten gültig.", "330912"},
        {"Your code is 1111", "Your code is 2222", "1111"},
        {"Welcome", "Your code: 1234. Your backup code: 5678.", std::nullopt},
        {"Welcome", "Thanks for signing up.", std::nullopt},
        // Only the first 1500 characters of the body are searched.
        {"Hello", filler(1400) + "Your code: 482913", "482913"},
        {"Hello", filler(2000) + "Your code: 482913", std::nullopt},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(SignInMail::extractCode(testCase.subject, testCase.body), testCase.code)
            << testCase.subject;
    }
}

TEST(SignInMail, SharedPatternsAcrossThreads) {
    std::vector<std::thread> threads;
    // One int for each thread: the threads write to separate elements, so they need no lock. The
    // vector must keep its size while they run.
    std::vector<int> hits(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The index is captured by value because the loop changes t while earlier threads are
        // still running.
        threads.emplace_back([&hits, t] {
            for (int i = 0; i < 200; ++i) {
                // The comparison adds 1 for a right answer and 0 for a wrong or empty one, so a
                // full score is 200.
                hits[t] +=
                    SignInMail::extractCode("Your code is 5820", "") == std::optional<std::string>("5820");
            }
        });
    }
    for (std::thread& thread : threads) {
        // Joining comes before the check below, which would otherwise read counters still being
        // written.
        thread.join();
    }
    EXPECT_EQ(hits, std::vector<int>(8, 200));
}

} // namespace
} // namespace tolvex
