// The AMF0 reader on hand-made values: every type, what real writers get wrong, the
// depth limit, and every cut of real script-data tags.
#include "flv/Amf0Reader.h"

#include "support/Amf0Builder.h"
#include "support/Fixtures.h"
#include "support/FlvTags.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test::Amf0;
using Ravik::Test::BE;
using Ravik::Test::Join;
using Ending = ScriptTag::Ending;

// A compact dump: n:1.5 b:1 s:text S:long x:xml d:ms@zone null undef unsup r:2
// o{k=v,...} e<count>{k=v,...} a[v,...] t:Class{k=v,...}
std::string Dump(const AmfValue& value)
{
    using Type = AmfValue::Type;
    // Built before the type is known. Containers print it, and a scalar, with no properties, gives
    // an unused "{}".
    std::string properties = "{";
    for (std::size_t i = 0; i < value.properties.size(); ++i) {
        properties += (i ? "," : "") + value.properties[i].first + "=" + Dump(value.properties[i].second);
    }
    properties += "}";
    char number[64];
    // 17 significant digits are enough to tell any two doubles apart, so comparing the texts
    // compares the numbers exactly. The price is that 29.46 prints as 29.460000000000001, which
    // the expected strings have to spell out, while 10 and -2.5 stay short.
    std::snprintf(number, sizeof number, "%.17g", value.number);
    switch (value.type) {
    case Type::number: return std::string("n:") + number;
    case Type::boolean: return value.boolean ? "b:1" : "b:0";
    case Type::string: return "s:" + value.text;
    case Type::longString: return "S:" + value.text;
    case Type::xmlDocument: return "x:" + value.text;
    case Type::date: return std::string("d:") + number + "@" + std::to_string(value.timeZone);
    case Type::null: return "null";
    case Type::undefined: return "undef";
    case Type::unsupported: return "unsup";
    case Type::reference: return "r:" + std::to_string(value.reference);
    case Type::object: return "o" + properties;
    // The count the writer declared is printed next to the properties really read, so a mismatch
    // shows: e0{...} with two properties inside, or e9 with one.
    case Type::ecmaArray: return "e" + std::to_string(value.declaredCount) + properties;
    case Type::typedObject: return "t:" + value.text + properties;
    case Type::strictArray: {
        std::string items = "a[";
        for (std::size_t i = 0; i < value.items.size(); ++i) {
            items += (i ? "," : "") + Dump(value.items[i]);
        }
        return items + "]";
    }
    }
    // Reached only if the type holds a value that none of the cases names; the text then matches
    // no expected string.
    return "?";
}

// Anything other than complete, cut or tooDeep prints as "marker", so an ending added to the enum
// needs its own branch here.
const char* EndingText(Ending ending)
{
    return ending == Ending::complete ? "ok" : ending == Ending::cut ? "cut" : ending == Ending::tooDeep ? "deep" : "marker";
}

// Puts a whole tag on one line: "@" if it came behind @setDataFrame, the name, each value after a
// space, then the ending. A tag without a name therefore starts with a space, as in " n:1 s:x
// /ok", and an empty body gives " /ok".
std::string Dump(const ScriptTag& tag)
{
    std::string text = (tag.setDataFrame ? "@" : "") + tag.name;
    for (const AmfValue& value : tag.values) {
        text += " " + Dump(value);
    }
    return text + " /" + EndingText(tag.ending);
}

// CheckEveryCut passes a temporary body and uses the result after that body is gone, so the
// returned tag must own its names and texts rather than point into the span.
ScriptTag Read(const ByteVector& body)
{
    return Amf0Reader::ReadScriptTag(ByteSpan(body));
}

// Wraps the number 1 in the given count of objects, from the inside out: Nested(2) dumps as
// o{k=o{k=n:1}}, and Nested(0) is the bare number.
ByteVector Nested(int depth)
{
    ByteVector value = Number(1);
    for (int i = 0; i < depth; ++i) {
        value = Object({{"k", value}});
    }
    return value;
}

// One script-data body and the Dump text expected of it. The text includes the ending, so a case
// checks how the reading stopped as well as what it returned.
struct Case {
    const char* what;
    ByteVector body;
    std::string expected;
};

TEST(Amf0ReaderTest, ReadsEveryTypeAndWhatRealWritersDo)
{
    // Several rows come in pairs that differ in one point. A missing end marker is accepted on a
    // top-level object or array but makes a nested one cut. Sixteen levels pass, while with
    // seventeen the sixteenth object stays but is empty. The strict array that declares 0xFFFFFFFF
    // items must still return the one item present, so the count cannot be taken as the number of
    // items to expect in memory.
    const std::vector<Case> cases = {
        {"number, boolean, null, undefined, reference",
         ScriptBody("onX", {Number(-2.5), Boolean(true), Boolean(false), Null(), Undefined(), Reference(3)}),
         "onX n:-2.5 b:1 b:0 null undef r:3 /ok"},
        {"strings and long strings", ScriptBody("onX", {String("a b"), LongString("long"), String("")}),
         "onX s:a b S:long s: /ok"},
        {"an XML document and the unsupported marker",
         ScriptBody("onX", {Join({{0x0F}, BE(4, 4), Bytes("<x/>")}), {0x0D}}), "onX x:<x/> unsup /ok"},
        {"a date keeps its time-zone field",
         ScriptBody("onX", {Date(1272979327250.0, -60)}), "onX d:1272979327250@-60 /ok"},
        {"objects in ECMA arrays, strict arrays",
         ScriptBody("onMetaData", {EcmaArray({{"duration", Number(10)},
                                              {"keyframes", Object({{"times", StrictArray({Number(0), Number(2)})}})},
                                              {"stereo", Boolean(true)}})}),
         "onMetaData e3{duration=n:10,keyframes=o{times=a[n:0,n:2]},stereo=b:1} /ok"},
        {"a typed object", ScriptBody("onX", {Join({{0x10}, Name("Cls"), PropertyBytes({{"a", Null()}}, true)})}),
         "onX t:Cls{a=null} /ok"},
        {"an ECMA array without its end marker (injected metadata)",
         ScriptBody("onMetaData", {EcmaArray({{"duration", Number(4)}, {"width", Number(640)}}, false)}),
         "onMetaData e2{duration=n:4,width=n:640} /ok"},
        {"a nested object that ends with the body is cut",
         ScriptBody("onMetaData", {EcmaArray({{"a", Object({{"b", Number(1)}}, false)}}, false)}),
         "onMetaData e1{a=o{b=n:1}} /cut"},
        {"an object that ends with 00 00 but no 09",
         Join({ScriptBody("onMetaData", {Object({{"a", Number(1)}}, false)}), {0x00, 0x00}}), "onMetaData o{a=n:1} /ok"},
        {"an ECMA array that counts 0 but holds items (Red5)",
         ScriptBody("onMetaData", {EcmaArrayCounted(0, {{"duration", Number(29.46)}, {"server", String("Red5")}})}),
         "onMetaData e0{duration=n:29.460000000000001,server=s:Red5} /ok"},
        {"a count larger than what is there, and a value after the array",
         ScriptBody("onX", {EcmaArrayCounted(9, {{"a", Number(1)}}), Number(2)}), "onX e9{a=n:1} n:2 /ok"},
        {"@setDataFrame in front of onMetaData (OBS)",
         ScriptBody("@setDataFrame", {String("onMetaData"), EcmaArray({{"fps", Number(30)}})}),
         "@onMetaData e1{fps=n:30} /ok"},
        {"a string value after the name that is not behind @setDataFrame",
         ScriptBody("onTextData", {String("plain")}), "onTextData s:plain /ok"},
        {"a body that does not start with a string", Join({Number(1), String("x")}), " n:1 s:x /ok"},
        {"strings that are not UTF-8 keep their bytes",
         ScriptBody("onCuePoint", {Object({{"name", String("Caf\xE9 \xFF")}})}), "onCuePoint o{name=s:Caf\xE9 \xFF} /ok"},
        {"sixteen nested containers", ScriptBody("onX", {Nested(16)}),
         "onX o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=n:1}}}}}}}}}}}}}}}} /ok"},
        {"seventeen: the seventeenth is left out, the rest kept", ScriptBody("onX", {Nested(17)}),
         "onX o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{k=o{}}}}}}}}}}}}}}}} /deep"},
        {"an AMF3 marker ends the reading, what came before is kept",
         ScriptBody("onX", {Number(1), {0x11, 0x04, 0x01}}), "onX n:1 /marker"},
        {"a strict array that counts more than the body holds",
         ScriptBody("onX", {Join({{0x0A}, BE(0xFFFFFFFF, 4), Number(7)})}), "onX a[n:7] /cut"},
        {"a string longer than the body", Join({String("onX"), {0x02, 0x00, 0x09}, Bytes("abc")}), "onX /cut"},
        {"an empty body", {}, " /ok"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Dump(Read(c.body)), c.expected) << c.what;
    }
}

// Every prefix of a tag is read as far as it goes: the values before the cut are the
// whole tag's, and the reading ends as cut unless the prefix ends between two
// properties of a top-level object (read as an object without its end marker).
void CheckEveryCut(const ByteVector& body, const std::string& where)
{
    // The uncut reading is the reference for each prefix. The checks below look at values[0]
    // alone, so the body must hold exactly one value and read to its end.
    const ScriptTag whole = Read(body);
    ASSERT_EQ(whole.ending, Ending::complete) << where;
    ASSERT_EQ(whole.values.size(), 1u) << where;
    const auto& properties = whole.values[0].properties;
    std::size_t lastCount = 0;
    int cuts = 0;
    // Starts at the empty prefix and stops one byte short of the whole body, which was read above.
    for (std::size_t length = 0; length < body.size(); ++length) {
        const ScriptTag part = Read(ByteVector(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(length)));
        const std::string at = where + ", cut at " + std::to_string(length);
        // The prefix ends before any value was begun, for instance inside the name. There is
        // nothing to compare, and it does not add to cuts.
        if (part.values.empty()) {
            continue;
        }
        ASSERT_EQ(part.name, whole.name) << at;
        const auto& read = part.values[0].properties;
        ASSERT_LE(read.size(), properties.size()) << at;
        // A longer prefix may never yield fewer properties than a shorter one did.
        ASSERT_GE(read.size(), lastCount) << at;
        lastCount = read.size();
        // All but the last are whole; the last too when the reading did not end inside it.
        const std::size_t intact = part.ending == Ending::complete ? read.size() : (read.empty() ? 0 : read.size() - 1);
        // With three properties read and the ending cut, the first two must equal the whole tag's;
        // the third may be partial, such as an array missing items. The test for an empty list
        // above keeps the unsigned size from wrapping below zero.
        for (std::size_t i = 0; i < intact; ++i) {
            ASSERT_EQ(read[i].first, properties[i].first) << at;
            ASSERT_EQ(Dump(read[i].second), Dump(properties[i].second)) << at;
        }
        cuts += part.ending == Ending::cut;
        // Cutting a sound tag must not look like excess depth or an unknown marker.
        ASSERT_TRUE(part.ending == Ending::cut || part.ending == Ending::complete) << at;
    }
    // Keeps the loop from passing without testing much: more than half of the prefixes must have
    // given a value and ended as cut.
    EXPECT_GT(cuts, static_cast<int>(body.size() / 2)) << where;
}

TEST(Amf0ReaderTest, KeepsWhatWasReadAtEveryCut)
{
    // Laid out as ffmpeg writes its onMetaData.
    CheckEveryCut(ScriptBody("onMetaData",
                             {EcmaArray({{"duration", Number(4.04)},
                                         {"width", Number(64)},
                                         {"stereo", Boolean(false)},
                                         {"encoder", String("Lavf59.27.100")},
                                         {"keyframes", Object({{"times", StrictArray({Number(0), Number(2)})},
                                                               {"filepositions", StrictArray({Number(13), Number(900)})}})},
                                         {"created", Date(1.5e12, 0)}})}),
                  "built tag");
    // Without the sample files the test still passes on the built tag alone and only prints a
    // note.
    const std::string samples = Ravik::Test::SamplesDirectory();
    if (samples.empty()) {
        std::printf("../shared/samples is absent: the cuts of real tags are not tried\n");
        return;
    }
    int tags = 0;
    for (const std::string& path : Ravik::Test::SampleFiles()) {
        // Counts tags of every type within the file, so the number in a failure message is the
        // tag's position in that file, not among its script tags.
        int index = 0;
        for (const Ravik::Test::FlvTag& tag : Ravik::Test::ReadFlvTags(path)) {
            // 18 is the script-data tag type. Each tag is read again for each of its prefixes,
            // work that grows with the square of its length, hence the limit of 40 tags over all
            // files.
            if (tag.type == 18 && tags < 40) {
                // A failed ASSERT leaves CheckEveryCut only, so the remaining tags are still
                // tried.
                CheckEveryCut(tag.body, path + " tag " + std::to_string(index));
                ++tags;
            }
            ++index;
        }
    }
    // Guards against sample files that are present but yield hardly any script tags.
    EXPECT_GT(tags, 10);
}

} // namespace
} // namespace Ravik
