#pragma once

#include "flv/AmfValue.h"
#include "util/ByteSpan.h"

#include <cstddef>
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
    std::vector<AmfValue> values;
    Ending ending = Ending::complete;
    std::size_t bytesRead = 0; // where the reading stopped
};

// Reads AMF0 values from a tag body, forgiving what real writers do: an object or ECMA
// array that ends with the body instead of its end marker (the tag's own value), ECMA arrays whose count
// is wrong (0 with items in it): the end marker, not the count, ends them.
class Amf0Reader {
public:
    static const int maxDepth = 16; // containers within containers

    static ScriptTag ReadScriptTag(ByteSpan body);

private:
    explicit Amf0Reader(ByteSpan body) : body(body) {}

    // False when the reading has to stop (ending says why); value then holds what was read.
    bool ReadValue(AmfValue& value, int depth);
    bool ReadProperties(AmfValue& value, int depth);
    bool ReadString(std::size_t lengthSize, std::string& text);
    bool Need(std::size_t size);
    std::size_t Left() const { return body.size() - position; }

    ByteSpan body;
    std::size_t position = 0;
    ScriptTag::Ending ending = ScriptTag::Ending::complete;
};

} // namespace Ravik
