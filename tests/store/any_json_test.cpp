/*
 * Checks a JSON value type from construction to text and back. Values are built from literals,
 * encoded and compared with exact text, then decoded from text, looked up by key and compared with
 * each other. Values that JSON cannot express and text that is not valid JSON have to throw. The
 * last test sends encoded text through jq, an independent JSON program, and expects an equal value
 * back. The tests share no state; the jq helper uses two temporary files and removes them before
 * it returns.
 */
#include "platform/any_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

namespace tolvex {
namespace {

TEST(AnyJSONEncode, Table) {
    struct Case {
        AnyJSON value;
        std::string text;
    };
    // Whole numbers below 1e15 in size are written as plain integers, so 999999999999999.0 has no
    // exponent while 1e15 becomes "1e+15". Negative zero loses its sign. A char becomes a
    // one-character string and not its code. The string with a zero byte needs the explicit length
    // 8, since a plain literal would end at "nul". Object members are written in key order, so "a"
    // comes before "b" though it was given second.
    const std::vector<Case> cases = {
        {3.0, "3"},
        {2.5, "2.5"},
        {-0.0, "0"},
        {-3.0, "-3"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {999999999999999.0, "999999999999999"},
        {-999999999999999.0, "-999999999999999"},
        {1e15, "1e+15"},
        {-1e15, "-1e+15"},
        {1e20, "1e+20"},
        {std::int64_t{42}, "42"},
        {true, "true"},
        {false, "false"},
        {nullptr, "null"},
        {"a \"quoted\"\n\\ t\u00e9xt \u2713", "\"a \\\"quoted\\\"\\n\\\\ t\u00e9xt \u2713\""},
        {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
        {'x', "\"x\""},
        {AnyJSON::array({1, "two", AnyJSON::array({}), nullptr}), "[1,\"two\",[],null]"},
        {AnyJSON::object({{"b", 1}, {"a", AnyJSON::object({{"z", false}})}}),
         "{\"a\":{\"z\":false},\"b\":1}"},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(testCase.value.encode(), testCase.text);
    }
}

TEST(AnyJSONEncode, UnwritableValuesFailInsteadOfTurningIntoNull) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // nlohmann::json writes NaN and infinity as null, which would change the data without a sign,
    // so an exception is required. The nested rows show that one bad element, member or key deep
    // inside makes the whole value fail.
    const std::vector<AnyJSON> unwritable = {
        nan,
        infinity,
        -infinity,
        AnyJSON::array({1, AnyJSON::array({nan})}),
        AnyJSON::object({{"ok", 1}, {"bad", infinity}}),
        std::string("caf\xe9"),                // Latin-1, not UTF-8
        std::string("\xed\xa0\x80"),           // a surrogate
        std::string("\xc0\xaf"),               // an overlong form
        std::string("cut \xe2\x9c"),           // a sequence cut short
        AnyJSON::object({{"k\xff", "value"}}), // a key
    };
    for (const AnyJSON& value : unwritable) {
        EXPECT_THROW(value.encode(), AnyJSONEncodingError);
        // Placing the value in a larger nlohmann document converts it by another path than encode,
        // and that path has to refuse as well.
        EXPECT_THROW(nlohmann::json{}.push_back(value), AnyJSONEncodingError);
    }
}

TEST(AnyJSONDecode, KindsAndNumbers) {
    EXPECT_EQ(AnyJSON::decode("7"), AnyJSON(7.0));
    EXPECT_EQ(AnyJSON::decode("7").kind(), AnyJSON::Kind::number);
    EXPECT_EQ(AnyJSON::decode("-7").numberValue(), -7.0);
    // This is 2^64 - 1, too large for a signed 64-bit integer. As a double it rounds to 2^64, and
    // the literal on the right rounds in the same way, so the two are equal.
    EXPECT_EQ(AnyJSON::decode("18446744073709551615").numberValue(), 18446744073709551615.0);
    EXPECT_EQ(AnyJSON::decode("2.5e-3").numberValue(), 2.5e-3);
    EXPECT_EQ(AnyJSON::decode("true"), AnyJSON(true));
    EXPECT_EQ(AnyJSON::decode("null").kind(), AnyJSON::Kind::null);
    // Blanks around the value are allowed, and a quoted digit stays a string.
    EXPECT_EQ(AnyJSON::decode(" \"1\" "), AnyJSON("1"));
    EXPECT_EQ(
        AnyJSON::decode(R"({"a":[1,{"b":null}],"c":"\u00e9"})"),
        AnyJSON::object({{"a", AnyJSON::array({1, AnyJSON::object({{"b", nullptr}})})}, {"c", "\u00e9"}}));
}

TEST(AnyJSONDecode, RejectsWhatIsNotOneJSONValue) {
    // Besides broken syntax, the list has a second value after the first, invalid UTF-8 inside a
    // string, and 1e400, which exceeds the range of a double and could only be held as infinity.
    for (const std::string text :
         {"", "[1,", "{} x", "nan", "NaN", "Infinity", "1e400", "'a'", "{\"a\"}", "\"\xff\"", "[1 2]"}) {
        EXPECT_THROW(AnyJSON::decode(text), AnyJSONDecodingError) << text;
    }
}

TEST(AnyJSONDecode, DeepNestingFailsCleanlyAndTheLimitItselfDecodes) {
    const int limit = AnyJSON::kMaxDecodingDepth;
    // Exactly as many nested arrays as the limit permits. With the decode succeeding here, the
    // limit is shown to be inclusive.
    const std::string atLimit = std::string(limit, '[') + std::string(limit, ']');
    const AnyJSON decoded = AnyJSON::decode(atLimit);
    EXPECT_EQ(decoded.encode(), atLimit);

    // A parser that calls itself once per level could exhaust the stack at such a depth, which
    // would end the process instead of throwing.
    const std::string hostile = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_THROW(AnyJSON::decode(hostile), AnyJSONDecodingError);
    // Builds 100000 nested objects around the number 1, since objects have to count towards the
    // depth as arrays do.
    const std::string hostileObject = [] {
        std::string text;
        for (int i = 0; i < 100000; ++i) {
            text += "{\"a\":";
        }
        return text + "1" + std::string(100000, '}');
    }();
    EXPECT_THROW(AnyJSON::decode(hostileObject), AnyJSONDecodingError);
}

TEST(AnyJSONLiterals, DictionaryKeepsTheFirstValueOfARepeatedKey) {
    const AnyJSON value = AnyJSON::object({{"k", "first"}, {"other", 2}, {"k", "second"}});
    EXPECT_EQ(value["k"], AnyJSON("first"));
    // Three pairs go in and two members remain: the second "k" is dropped and does not replace the
    // first.
    EXPECT_EQ(value.objectValue()->size(), 2u);
}

TEST(AnyJSONLiterals, IntegersBecomeDoubles) {
    EXPECT_EQ(AnyJSON(7).kind(), AnyJSON::Kind::number);
    EXPECT_EQ(AnyJSON(std::int64_t{-9}).numberValue(), -9.0);
    EXPECT_EQ(AnyJSON(7u), AnyJSON(7.0));
    // char is an integer type in C++, so without separate treatment '7' would become the number
    // 55.
    EXPECT_EQ(AnyJSON('7').kind(), AnyJSON::Kind::string);
}

TEST(AnyJSONSubscript, OnlyObjectMembersArePresent) {
    const AnyJSON object = AnyJSON::object({{"id", 1}, {"params", nullptr}});
    EXPECT_EQ(object["id"], AnyJSON(1));
    // A member that is present with the value null differs from a missing one: "params" gives an
    // optional holding null, "method" gives nullopt. The check is fatal because the next line
    // dereferences the result.
    ASSERT_TRUE(object["params"].has_value());
    EXPECT_TRUE(object["params"]->isNull());
    EXPECT_EQ(object["method"], std::nullopt);
    // The array holds an object with an "id" and one string equals the key, yet both give nullopt:
    // the lookup does not search inside elements or compare text.
    for (const AnyJSON& other : {AnyJSON::array({AnyJSON::object({{"id", 1}})}), AnyJSON("id"), AnyJSON(1),
                                 AnyJSON(true), AnyJSON(nullptr)}) {
        EXPECT_EQ(other["id"], std::nullopt);
    }
}

TEST(AnyJSONEquality, Table) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        AnyJSON left;
        AnyJSON right;
        bool equal;
    };
    // Kinds do not mix, so 1 differs from true and an empty object from an empty array. Numbers
    // follow double comparison: 0.0 equals -0.0, and NaN differs from itself, also inside an
    // array. Order counts in arrays but not among object members.
    const std::vector<Case> cases = {
        {1, 1.0, true},
        {0.0, -0.0, true},
        {nan, nan, false},
        {1, true, false},
        {"1", 1, false},
        {nullptr, nullptr, true},
        {nullptr, false, false},
        {"", nullptr, false},
        {AnyJSON::array({1, 2}), AnyJSON::array({1, 2}), true},
        {AnyJSON::array({1, 2}), AnyJSON::array({2, 1}), false},
        {AnyJSON::array({1}), AnyJSON::array({1, 1}), false},
        {AnyJSON::array({nan}), AnyJSON::array({nan}), false},
        {AnyJSON::object({{"a", 1}, {"b", 2}}), AnyJSON::object({{"b", 2}, {"a", 1}}), true},
        {AnyJSON::object({{"a", 1}}), AnyJSON::object({{"a", 1}, {"b", 2}}), false},
        {AnyJSON::object({{"a", 1}}), AnyJSON::object({{"b", 1}}), false},
        {AnyJSON::object({}), AnyJSON::array({}), false},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(testCase.left == testCase.right, testCase.equal)
            << testCase.left.toJSON().dump() << " vs " << testCase.right.toJSON().dump();
    }
}

// Runs `jq -c .` on `input` and returns its output.
std::string throughJq(const std::string& input) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    // The process id keeps test processes that run at the same time apart. Calls within one
    // process share the names, so they have to run one after another.
    const std::filesystem::path inputPath = folder / ("anyjson-in-" + std::to_string(getpid()) + ".json");
    const std::filesystem::path outputPath = folder / ("anyjson-out-" + std::to_string(getpid()) + ".json");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before jq reads it.
    std::ofstream(inputPath, std::ios::binary) << input;
    const std::string command = "jq -c . < '" + inputPath.string() + "' > '" + outputPath.string() + "'";
    const int status = std::system(command.c_str());
    std::ifstream outputFile(outputPath, std::ios::binary);
    std::stringstream output;
    output << outputFile.rdbuf();
    std::filesystem::remove(inputPath);
    std::filesystem::remove(outputPath);
    // A fatal assertion is not possible in a function that returns a value, so a failure is
    // recorded and the output is still returned. Placing the check after the removal cleans up in
    // either case.
    EXPECT_EQ(status, 0) << command;
    return output.str();
}

TEST(AnyJSONRoundTrip, ThroughJqGivesAnEqualValue) {
    // Gathers what another program might alter: quotes and control characters, text beyond ASCII,
    // very large and very small numbers, and empty containers, keys and strings.
    const AnyJSON request = AnyJSON::object({
        {"jsonrpc", "2.0"},
        {"id", 17},
        {"method", "tools/call"},
        {"params",
         AnyJSON::object({
             {"name", "search_mail"},
             {"arguments", AnyJSON::object({{"query", "from:\"Zo\u00eb\" is:unread \u2014 \xf0\x9f\x93\xa7"},
                                            {"limit", 25},
                                            {"ratio", 0.125},
                                            {"big", 1e300},
                                            {"tiny", -4.5e-10},
                                            {"whole", 1e15},
                                            {"flags", AnyJSON::array({true, false, nullptr})}})},
             {"escapes", "tab\tnewline\nquote\"backslash\\ control\x01 slash/"},
             {"empty", AnyJSON::object({})},
             {"nested", AnyJSON::array({AnyJSON::array({}), AnyJSON::array({AnyJSON::object({{"", ""}})})})},
         })},
    });
    const std::string written = request.encode();
    const std::string rewritten = throughJq(written);
    ASSERT_FALSE(rewritten.empty());
    // Compares decoded values and not text, because jq may write the same number or string in
    // another form.
    EXPECT_EQ(AnyJSON::decode(rewritten), request);
    // jq may reorder members; reading its text back still gives the same value.
    EXPECT_EQ(AnyJSON::decode(throughJq("{\"z\":1,\"a\":[2.50,3e0],\"m\":{\"y\":null,\"b\":\"\\u00e9\"}}")),
              AnyJSON::object({{"a", AnyJSON::array({2.5, 3})},
                               {"m", AnyJSON::object({{"b", "\u00e9"}, {"y", nullptr}})},
                               {"z", 1}}));
}

} // namespace
} // namespace tolvex
