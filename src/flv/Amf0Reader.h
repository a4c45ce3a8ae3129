#pragma once

#include "flv/AmfValue.h"
#include "util/ByteSpan.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// A script-data tag read as AMF0: a name (a string value) and the values after it.
struct ScriptTag {
    // How the reading ended: what was read before a problem is kept.
    enum class Ending {
        complete,
        cut,           // the body ends inside a value
        tooDeep,       // containers nested deeper than Amf0Reader::maxDepth
        unknownMarker, // a type marker AMF0 readers cannot step over (AMF3, reserved codes)
    };

    std::string name;          // "onMetaData", "onCuePoint", ...; empty when the body starts otherwise
    bool setDataFrame = false; // the name came after "@setDataFrame", as OBS writes it
    // The values after the name, as far as Amf0Reader::maxKeptValues of them are kept.
    std::vector<AmfValue> values;
    bool keptAll = true; // false: values lacks some of the values read (Amf0Reader::StreamValues has all)
    Ending ending = Ending::complete;
    std::size_t valuesStart = 0; // where the values after the name start in the body
    std::size_t bytesRead = 0; // where the reading stopped
};

// What a reader hands on as it reads, so that a value of any size costs no memory: a
// scalar once it is whole, a container once its type is known (its contents follow,
// then End). name: the property's name, or null for an item of a strict array and for a
// value of the tag itself. Every Begin has its End, also where the reading stops.
class IAmfSink {
public:
    virtual ~IAmfSink() = default;
    virtual void Scalar(const std::string* name, const AmfValue& value) = 0;
    // container: the type, class name (typed object) and stated count (ECMA array) only.
    virtual void Begin(const std::string* name, const AmfValue& container) = 0;
    virtual void End() = 0;
    // count items of a strict array in a row, each the scalar value.
    virtual void Repeated(const AmfValue& value, std::uint64_t count)
    {
        for (; count > 0; --count) {
            Scalar(nullptr, value);
        }
    }
};

// Reads AMF0 values from a tag body, forgiving what real writers do: an object or ECMA
// array that ends with the body instead of its end marker (the tag's own value), ECMA arrays whose count
// is wrong (0 with items in it): the end marker, not the count, ends them.
class Amf0Reader {
public:
    static const int maxDepth = 16; // containers within containers
    // Values kept by ReadScriptTag, containers and their contents alike (about 100 bytes
    // each): a tag of millions of values is read through, its first values kept.
    static const std::size_t maxKeptValues = 65536;

    static ScriptTag ReadScriptTag(ByteSpan body);
    // The two steps of ReadScriptTag, so that what the name decides comes before the
    // values: ReadName sets the name, setDataFrame and valuesStart; ReadValues reads the
    // rest of the tag once, keeping what ReadScriptTag keeps and handing every value to
    // sink (when not null) as it reads it.
    static ScriptTag ReadName(ByteSpan body);
    static void ReadValues(ByteSpan body, ScriptTag& tag, IAmfSink* sink);
    // How the reading of tag's values (after ReadName) ends, keeping nothing.
    static ScriptTag::Ending EndingOf(ByteSpan body, const ScriptTag& tag);
    // Hands every value of tag, which ReadScriptTag read from body, to sink as it is
    // read again, keeping none: the reading stops where it stopped for tag.
    static void StreamValues(ByteSpan body, const ScriptTag& tag, IAmfSink& sink);

private:
    Amf0Reader(ByteSpan body, IAmfSink* sink) : body(body), sink(sink) {}

    // False when the reading has to stop (ending says why). keep: where the value goes,
    // or null when it is not kept; it then holds what was read.
    bool ReadValue(const std::string* name, AmfValue* keep, int depth);
    bool ReadScalar(AmfValue::Type type, AmfValue& value);
    bool ReadContainer(const std::string* name, AmfValue& container, AmfValue* keep, int depth);
    bool ReadItems(std::uint32_t count, AmfValue* keep, int depth);
    // Steps over the run of nulls or undefineds (one marker byte each) that starts at the
    // position, up to count of them, when none of them is kept; returns how many.
    std::uint32_t SkipMarkerRun(std::uint32_t count, const AmfValue* keep);
    bool ReadProperties(AmfValue* keep, int depth);
    // Room for one more kept value: false (and keptAll false) past maxKeptValues.
    bool MayKeep();
    bool ReadString(std::size_t lengthSize, std::string& text);
    bool Need(std::size_t size);
    std::size_t Left() const { return body.size() - position; }

    ByteSpan body;
    IAmfSink* sink;
    std::size_t position = 0;
    std::size_t kept = 0;
    bool keptAll = true;
    ScriptTag::Ending ending = ScriptTag::Ending::complete;
};

} // namespace Ravik
