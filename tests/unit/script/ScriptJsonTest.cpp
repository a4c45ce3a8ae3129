// JSON text of script data: strings as UTF-8 or escaped bytes, numbers that read back
// exactly, ISO 8601 dates, and typed values.
#include "script/ScriptJson.h"

#include "flv/Amf0Reader.h"
#include "support/Amf0Builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test::Amf0;

// Valid UTF-8 sequences pass through, and a byte outside one is escaped by its own value. The cut
// sequence E2 82 therefore gives two escapes, not one replacement character, and no byte is lost.
TEST(ScriptJsonTest, QuotesUtf8AndEscapesEverythingElse)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "\"plain\""},
        {"W\xC3\xB6rld \xE2\x82\xAC \xF0\x9F\x8E\xAC", "\"W\xC3\xB6rld \xE2\x82\xAC \xF0\x9F\x8E\xAC\""},
        {"a\"b\\c\nd\te\x01\x7F", "\"a\\\"b\\\\c\\nd\\te\\u0001\\u007f\""},
        {"Caf\xE9", "\"Caf\\u00e9\""},                 // Latin-1, not UTF-8
        {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80", // overlong, surrogate, past U+10FFFF
         "\"\\u00c0\\u00af \\u00ed\\u00a0\\u0080 \\u00f4\\u0090\\u0080\\u0080\""},
        {"\xE2\x82", "\"\\u00e2\\u0082\""}, // cut sequence
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScriptJson::Quote(c.first), c.second) << c.first;
    }
    // The choice falls per sequence, not per string: E9 before a space starts no valid sequence
    // and is read as Latin-1, giving C3 A9, while the valid pair C3 B6 stays as it is.
    EXPECT_EQ(ScriptJson::ToUtf8("Caf\xE9 W\xC3\xB6"), "Caf\xC3\xA9 W\xC3\xB6");
}

TEST(ScriptJsonTest, NumbersReadBackExactly)
{
    // 1e15 + 0.5 is exact in a double and needs 17 digits, while 0.1 must not grow to
    // 0.10000000000000001, so a fixed digit count would fail one of them. JSON has no NaN or
    // infinity, hence null.
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0"}, {-3, "-3"}, {640, "640"}, {0.1, "0.1"}, {29.97, "29.97"}, {1.0 / 3, "0.3333333333333333"}, {1e15 + 0.5, "1000000000000000.5"},
        {1e300, "1e+300"}, {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScriptJson::Number(c.first), c.second) << c.second;
    }
}

TEST(ScriptJsonTest, DatesAreIso8601InUtc)
{
    // -1 must round down to the day before; cutting towards zero would stay in 1970. The last two
    // finite values are one millisecond apart: the year 10000 no longer fits four digits and gives
    // an empty text, as NaN does.
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1272979327250.0, "2010-05-04T13:22:07.250Z"},
        {951782400000.0, "2000-02-29T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {253402300799999.0, "9999-12-31T23:59:59.999Z"},
        {253402300800000.0, ""},
        {std::nan(""), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScriptJson::IsoDate(c.first), c.second) << c.first;
    }
}

TEST(ScriptJsonTest, ValuesCarryTheirTypes)
{
    // The declared count is 0 although four members follow, so the count in the JSON must come
    // from the data and not from counting members.
    const ByteVector body = ScriptBody(
        "onMetaData", {EcmaArrayCounted(0, {{"created", Date(1272979327250.0, -60)},
                                            {"name", String("Caf\xE9")},
                                            {"list", StrictArray({Boolean(true), Null(), Reference(2)})},
                                            {"empty", Object({})}})});
    const ScriptTag tag = Amf0Reader::ReadScriptTag(ByteSpan(body));
    ASSERT_EQ(tag.values.size(), 1u);
    std::string json;
    ScriptJson::AppendValue(json, tag.values[0], 0);
    // The time zone of -60 is reported but not applied: the date reads 13:22:07.250Z, as it would
    // without a zone. The utf8 mark appears only for the string whose bytes are not valid UTF-8.
    EXPECT_EQ(json, "{\"type\": \"ecmaArray\", \"count\": 0, \"value\": {\n"
                    "  \"created\": {\"type\": \"date\", \"value\": \"2010-05-04T13:22:07.250Z\", "
                    "\"milliseconds\": 1272979327250, \"timeZone\": -60},\n"
                    "  \"name\": {\"type\": \"string\", \"value\": \"Caf\\u00e9\", \"utf8\": false},\n"
                    "  \"list\": {\"type\": \"strictArray\", \"value\": [\n"
                    "    {\"type\": \"boolean\", \"value\": true},\n"
                    "    {\"type\": \"null\"},\n"
                    "    {\"type\": \"reference\", \"index\": 2}\n"
                    "  ]},\n"
                    "  \"empty\": {\"type\": \"object\", \"value\": {}}\n"
                    "}}");
}

} // namespace
} // namespace Ravik
