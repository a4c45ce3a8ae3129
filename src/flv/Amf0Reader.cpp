#include "flv/Amf0Reader.h"

#include "util/ByteOrder.h"

#include <cstring>

namespace Ravik {

namespace {

const std::uint8_t objectEndMarker = 0x09;

double ReadDouble(ByteSpan body, std::size_t offset)
{
    const std::uint64_t bits = ByteOrder::ReadUInt64BE(body, offset);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A value whose reading failed before its type was known holds nothing worth keeping.
bool IsEmpty(const AmfValue& value)
{
    return value.type == AmfValue::Type::undefined;
}

template <class List>
void DropIfEmpty(List& list, const AmfValue* last)
{
    if (last != nullptr && IsEmpty(*last)) {
        list.pop_back();
    }
}

bool IsContainer(AmfValue::Type type)
{
    using Type = AmfValue::Type;
    return type == Type::object || type == Type::ecmaArray || type == Type::strictArray || type == Type::typedObject;
}

} // namespace

ScriptTag Amf0Reader::ReadScriptTag(ByteSpan body)
{
    ScriptTag tag = ReadName(body);
    ReadValues(body, tag, nullptr);
    return tag;
}

// The strings before the first other value: the name, and the name after "@setDataFrame".
// A string cut short is left to ReadValues, which finds the cut.
ScriptTag Amf0Reader::ReadName(ByteSpan body)
{
    Amf0Reader reader(body, nullptr);
    ScriptTag tag;
    bool named = false;
    while (reader.Left() > 0 && body[reader.position] == static_cast<std::uint8_t>(AmfValue::Type::string)
           && (!named || (tag.name == "@setDataFrame" && !tag.setDataFrame))) {
        const std::size_t start = reader.position;
        ++reader.position;
        std::string name;
        if (!reader.ReadString(2, name)) {
            reader.position = start;
            break;
        }
        tag.setDataFrame = named;
        tag.name = std::move(name);
        named = true;
    }
    tag.valuesStart = reader.position;
    tag.bytesRead = reader.position;
    return tag;
}

void Amf0Reader::ReadValues(ByteSpan body, ScriptTag& tag, IAmfSink* sink)
{
    Amf0Reader reader(body, sink);
    reader.position = tag.valuesStart;
    while (reader.Left() > 0) {
        AmfValue value;
        const bool keep = reader.MayKeep();
        const bool ok = reader.ReadValue(nullptr, keep ? &value : nullptr, 0);
        if (keep && (ok || !IsEmpty(value))) {
            tag.values.push_back(std::move(value));
        }
        if (!ok) {
            break;
        }
    }
    tag.keptAll = reader.keptAll;
    tag.ending = reader.ending;
    tag.bytesRead = reader.position;
}

ScriptTag::Ending Amf0Reader::EndingOf(ByteSpan body, const ScriptTag& tag)
{
    Amf0Reader reader(body, nullptr);
    reader.position = tag.valuesStart;
    reader.kept = maxKeptValues;
    while (reader.Left() > 0 && reader.ReadValue(nullptr, nullptr, 0)) {
    }
    return reader.ending;
}

void Amf0Reader::StreamValues(ByteSpan body, const ScriptTag& tag, IAmfSink& sink)
{
    Amf0Reader reader(body, &sink);
    reader.position = tag.valuesStart;
    while (reader.Left() > 0 && reader.ReadValue(nullptr, nullptr, 0)) {
    }
}

bool Amf0Reader::MayKeep()
{
    if (kept >= maxKeptValues) {
        keptAll = false;
        return false;
    }
    ++kept;
    return true;
}

bool Amf0Reader::Need(std::size_t size)
{
    if (Left() < size) {
        ending = ScriptTag::Ending::cut;
        position = body.size();
        return false;
    }
    return true;
}

// lengthSize: 2 for strings and names, 4 for long strings and XML documents.
bool Amf0Reader::ReadString(std::size_t lengthSize, std::string& text)
{
    if (!Need(lengthSize)) {
        return false;
    }
    const std::uint8_t* at = body.data() + position;
    const std::size_t length = lengthSize == 2 ? ByteOrder::ReadUInt16BE(at) : ByteOrder::ReadUInt32BE(at);
    position += lengthSize;
    if (!Need(length)) {
        return false;
    }
    text.assign(reinterpret_cast<const char*>(body.data() + position), length);
    position += length;
    return true;
}

// Marker (1), then by type: number: IEEE double (8); boolean (1); string: length (2),
// bytes; object: properties; reference: index (2); ECMA array: count (4), properties;
// strict array: count (4), values; date: double (8), time zone (SI16); long string and
// XML document: length (4), bytes; typed object: class name (2 + n), properties.
bool Amf0Reader::ReadValue(const std::string* name, AmfValue* keep, int depth)
{
    if (!Need(1)) {
        return false;
    }
    using Type = AmfValue::Type;
    const Type type = static_cast<Type>(body[position]);
    AmfValue scratch;
    AmfValue& value = keep ? *keep : scratch;
    if (IsContainer(type)) {
        if (depth >= maxDepth) {
            ending = ScriptTag::Ending::tooDeep;
            return false;
        }
        ++position;
        value.type = type;
        return ReadContainer(name, value, keep, depth);
    }
    ++position;
    if (!ReadScalar(type, value)) {
        return false;
    }
    if (sink) {
        sink->Scalar(name, value);
    }
    return true;
}

// The type is set only once the value is whole: a value cut short holds nothing.
bool Amf0Reader::ReadScalar(AmfValue::Type type, AmfValue& value)
{
    using Type = AmfValue::Type;
    switch (type) {
    case Type::number:
        if (!Need(8)) {
            return false;
        }
        value.number = ReadDouble(body, position);
        position += 8;
        break;
    case Type::boolean:
        if (!Need(1)) {
            return false;
        }
        value.boolean = body[position++] != 0;
        break;
    case Type::string:
        if (!ReadString(2, value.text)) {
            return false;
        }
        break;
    case Type::longString:
    case Type::xmlDocument:
        if (!ReadString(4, value.text)) {
            return false;
        }
        break;
    case Type::null:
    case Type::undefined:
    case Type::unsupported:
        break;
    case Type::reference:
        if (!Need(2)) {
            return false;
        }
        value.reference = ByteOrder::ReadUInt16BE(body.data() + position);
        position += 2;
        break;
    case Type::date:
        if (!Need(10)) {
            return false;
        }
        value.number = ReadDouble(body, position);
        value.timeZone = static_cast<std::int16_t>(ByteOrder::ReadUInt16BE(body.data() + position + 8));
        position += 10;
        break;
    default:
        --position;
        ending = ScriptTag::Ending::unknownMarker;
        return false;
    }
    value.type = type;
    return true;
}

// A container is kept (and handed on) from its marker on, with what was read of it.
bool Amf0Reader::ReadContainer(const std::string* name, AmfValue& container, AmfValue* keep, int depth)
{
    using Type = AmfValue::Type;
    bool ok = true;
    std::uint32_t count = 0; // ECMA array: stated only; strict array: the number of values
    if (container.type == Type::typedObject) {
        ok = ReadString(2, container.text);
    } else if (container.type == Type::ecmaArray || container.type == Type::strictArray) {
        ok = Need(4);
        if (ok) {
            count = ByteOrder::ReadUInt32BE(body.data() + position);
            position += 4;
        }
        if (container.type == Type::ecmaArray) {
            container.declaredCount = count;
        }
    }
    if (sink) {
        sink->Begin(name, container);
    }
    if (ok) {
        ok = container.type == Type::strictArray ? ReadItems(count, keep, depth) : ReadProperties(keep, depth);
    }
    if (sink) {
        sink->End();
    }
    return ok;
}

// Every value takes at least its marker: a count beyond the body is cut short.
std::uint32_t Amf0Reader::SkipMarkerRun(std::uint32_t count, const AmfValue* keep)
{
    using Type = AmfValue::Type;
    if (count < 2 || Left() < 2 || (keep && kept < maxKeptValues)) {
        return 0;
    }
    const std::uint8_t marker = body[position];
    if (marker != static_cast<std::uint8_t>(Type::null) && marker != static_cast<std::uint8_t>(Type::undefined)) {
        return 0;
    }
    const std::size_t limit = std::min<std::size_t>(count, Left());
    std::size_t run = 1;
    while (run < limit && body[position + run] == marker) {
        ++run;
    }
    if (keep) {
        keptAll = false; // as MayKeep says past the limit
    }
    position += run;
    if (sink) {
        AmfValue value;
        value.type = static_cast<Type>(marker);
        sink->Repeated(value, run);
    }
    return static_cast<std::uint32_t>(run);
}

bool Amf0Reader::ReadItems(std::uint32_t count, AmfValue* keep, int depth)
{
    while (count > 0) {
        // Millions of nulls in an array past what is kept: read as one run.
        if (const std::uint32_t run = SkipMarkerRun(count, keep)) {
            count -= run;
            continue;
        }
        --count;
        AmfValue* child = nullptr;
        if (keep && MayKeep()) {
            keep->items.emplace_back();
            child = &keep->items.back();
        }
        if (!ReadValue(nullptr, child, depth + 1)) {
            if (child) {
                DropIfEmpty(keep->items, child);
            }
            return false;
        }
    }
    return true;
}

// Properties: name length (2), name, value; up to an empty name and the end marker 09.
// A body that ends between two properties of the tag's own value ends it too (files
// whose metadata was injected afterwards lack the end marker); inside, it is a cut.
bool Amf0Reader::ReadProperties(AmfValue* keep, int depth)
{
    for (;;) {
        if (Left() == 0) {
            return depth == 0 || Need(1);
        }
        std::string name;
        if (!ReadString(2, name)) {
            return false;
        }
        if (name.empty() && Left() == 0) {
            return depth == 0 || Need(1);
        }
        if (name.empty() && body[position] == objectEndMarker) {
            ++position;
            return true;
        }
        AmfValue* child = nullptr;
        if (keep && MayKeep()) {
            if (keep->properties.empty()) {
                keep->properties.reserve(4); // the usual objects' few properties in one allocation
            }
            keep->properties.emplace_back(std::move(name), AmfValue());
            child = &keep->properties.back().second;
        }
        const std::string& childName = child ? keep->properties.back().first : name;
        if (!ReadValue(&childName, child, depth + 1)) {
            if (child) {
                DropIfEmpty(keep->properties, child);
            }
            return false;
        }
    }
}

} // namespace Ravik
