/*
 * Checks JsonWriter's escaping on single strings, then its layout on one nested document. That
 * document is compared as exact text and also parsed again with ParseJson, so a mistake in form
 * and a mistake in meaning show up separately.
 */
#include "util/JsonReader.h"
#include "util/JsonWriter.h"

#include <gtest/gtest.h>

#include <limits>

namespace Ravik {
namespace {

TEST(JsonWriterTest, EscapesWhatJsonRequiresAndReplacesInvalidUtf8)
{
    // Both columns are std::string so that the last row can carry a NUL inside its 10 bytes. In
    // the invalid rows each bad byte gets its own U+FFFD: the two bytes E2 82 give two, the
    // surrogate ED A0 80 gives three.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain /a b.flv", "plain /a b.flv"},
        {"quote \" backslash \\", "quote \\\" backslash \\\\"},
        {"tab\tnew\nline\rbell\x07 del\x7f", "tab\\tnew\\nline\\rbell\\u0007 del\\u007f"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC"},
        {"latin1 \xE9!", "latin1 \xEF\xBF\xBD!"},                   // a lone high byte
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},           // a sequence cut short
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"}, // an overlong '/'
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string("nul \0 byte", 10), "nul \\u0000 byte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonWriter::Escape(c.in), c.out) << c.in;
    }
}

// Nesting, commas and values come out as a JSON reader reads them back.
TEST(JsonWriterTest, DocumentReadsBack)
{
    JsonWriter json;
    json.BeginObject();
    json.Key("name");
    json.String("a \"b\"\n");
    json.Key("list");
    json.BeginArray();
    // The largest 64-bit value does not fit a signed integer or a double exactly, so it shows that
    // the digits pass through unrounded.
    json.Unsigned(std::numeric_limits<std::uint64_t>::max());
    json.Integer(-5);
    json.Number(0.25);
    json.Bool(true);
    json.Null();
    json.BeginObject();
    json.EndObject();
    json.EndArray();
    json.Key("empty");
    json.BeginArray();
    json.EndArray();
    json.Key("nan");
    // JSON has no spelling for NaN, so the writer puts null in its place and the key keeps a
    // value.
    json.Number(std::numeric_limits<double>::quiet_NaN());
    json.EndObject();
    const std::string text = json.Text();
    EXPECT_EQ(text, "{\n  \"name\": \"a \\\"b\\\"\\n\",\n  \"list\": [\n    18446744073709551615,\n    -5,\n"
                    "    0.25,\n    true,\n    null,\n    {}\n  ],\n  \"empty\": [],\n  \"nan\": null\n}\n");
    const JsonValue read = ParseJson(text);
    EXPECT_EQ(read.At("name").Text(), "a \"b\"\n");
    // Asserted rather than expected, because the lines below index into items.
    ASSERT_EQ(read.At("list").items.size(), 6u);
    EXPECT_EQ(read.At("list").items[0].Unsigned(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(read.At("list").items[1].Integer(), -5);
    EXPECT_TRUE(read.At("nan").IsNull());
}

} // namespace
} // namespace Ravik
