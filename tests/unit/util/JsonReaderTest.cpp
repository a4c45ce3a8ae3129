/*
 * Feeds JSON text to ParseJson and checks the JsonValue tree that comes back, or the
 * JsonSyntaxError thrown for malformed text. At walks the tree by dotted path, and Text, Integer
 * and Unsigned then read the value found. Further tests send JsonWriter's output back through the
 * reader and parse with a selection that keeps part of the tree.
 */
#include "util/JsonReader.h"
#include "util/JsonWriter.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

TEST(JsonReaderTest, ReadsValuesEscapesAndPaths)
{
    const JsonValue value = ParseJson(" {\"a\": {\"b\": [1, -2.5e3, true, false, null, \"x\"]},"
                                      " \"s\": \"q\\\" \\\\ \\/ \\b\\f\\n\\r\\t \\u00e9 \\ud83c\\udfac \\udc00\","
                                      " \"n\": 18446744073709551615, \"e\": {}, \"l\": []} ");
    const std::vector<JsonValue>& list = value.At("a.b").items;
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0].Integer(), 1);
    // A number keeps its spelling, so Text gives it back as written; Integer refuses the fraction
    // and exponent even though -2500 is whole.
    EXPECT_EQ(list[1].Text(), "-2.5e3");
    EXPECT_THROW(list[1].Integer(), std::invalid_argument);
    EXPECT_TRUE(list[2].boolean);
    EXPECT_EQ(list[3].type, JsonValue::Type::boolean);
    EXPECT_FALSE(list[3].boolean);
    EXPECT_TRUE(list[4].IsNull());
    EXPECT_EQ(list[5].Text(), "x");
    EXPECT_EQ(value.At("s").Text(), "q\" \\ / \b\f\n\r\t \xC3\xA9 \xF0\x9F\x8E\xAC \xEF\xBF\xBD");
    // The largest 64-bit value would be rounded by a pass through double.
    EXPECT_EQ(value.At("n").Unsigned(), UINT64_MAX);
    EXPECT_EQ(value.At("e").type, JsonValue::Type::object);
    EXPECT_EQ(value.At("l").type, JsonValue::Type::array);
    EXPECT_TRUE(value.At("a.missing").IsNull());
    EXPECT_TRUE(value.At("s.deeper").IsNull());
    EXPECT_THROW(value.At("a").Unsigned(), std::invalid_argument);
}

TEST(JsonReaderTest, RefusesMalformedText)
{
    // Unlike a lone low surrogate, a high one followed by an escape that is no low surrogate is an
    // error.
    const char* const cases[] = {
        "", "{", "[1,]", "{\"a\" 1}", "{\"a\": 1,}", "[1 2]", "\"cut", "\"tab\tin\"", "tru", "nul", "-", "1.",
        "1e", "01x", "{} {}", "\"\\x\"", "\"\\u12\"", "\"\\ud800\\u0041\"", "{1: 2}",
    };
    for (const char* text : cases) {
        EXPECT_THROW(ParseJson(text), JsonSyntaxError) << text;
    }
    // The brackets balance, so depth is the one thing wrong here.
    EXPECT_THROW(ParseJson(std::string(maxJsonDepth + 2, '[') + std::string(maxJsonDepth + 2, ']')),
                 JsonSyntaxError);
    EXPECT_NO_THROW(ParseJson(std::string(maxJsonDepth, '[') + std::string(maxJsonDepth, ']')));
}

// What the writer writes, the reader reads back, paths of any bytes included.
TEST(JsonReaderTest, ReadsWhatTheWriterWrites)
{
    // The explicit length 20 keeps the NUL inside the path, and \xFF is not valid UTF-8, hence the
    // comparison with ValidUtf8(path) below.
    const std::string path = std::string("/in/\x01 \"odd\" \\ caf\xC3\xA9\0", 20) + "\xFF.flv";
    JsonWriter json;
    json.BeginObject();
    json.Key("path");
    json.String(path);
    json.EndObject();
    EXPECT_EQ(ParseJson(json.Text()).At("path").Text(), JsonWriter::ValidUtf8(path));
}

// A selective parse keeps only the wanted values and what leads to them, checks the whole
// text's syntax, and drops containers that keep nothing.
TEST(JsonReaderTest, SelectiveParseKeepsOnlyWhatIsWanted)
{
    const std::string text = R"({"a": {"b": "kept", "c": [1, 2, {"d": 3}]}, "list": [{"x": 1, "y": 2}, 7, {"y": 3}],)"
                             R"( "big": [0, 0, 0, [0, {"a": 1}]], "e": "\u00e9"})";
    // The root has the empty path, and the elements of an array share one path without an index,
    // "list[]".
    const JsonSelection selection = [](const std::string& path) {
        if (path.empty() || path == "a" || path == "list" || path == "list[]") {
            return JsonWant::inside;
        }
        return path == "a.b" || path == "list[].x" || path == "e" ? JsonWant::value : JsonWant::skip;
    };
    const JsonValue value = ParseJson(text, selection);
    EXPECT_EQ(value.At("a.b").Text(), "kept");
    EXPECT_TRUE(value.At("a.c").IsNull());
    ASSERT_EQ(value.At("list").items.size(), 1u); // 7 and {"y": 3} keep nothing
    EXPECT_EQ(value.At("list").items[0].At("x").Text(), "1");
    EXPECT_TRUE(value.At("list").items[0].At("y").IsNull());
    EXPECT_TRUE(value.At("big").IsNull());
    EXPECT_EQ(value.At("e").Text(), "\xC3\xA9");
    // The stray comma sits in a skipped value and must still be found.
    EXPECT_THROW(ParseJson(R"({"big": [0, 0,], "e": 1})", selection), JsonSyntaxError);
}

} // namespace
} // namespace Ravik
