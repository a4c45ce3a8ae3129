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
void DropIfEmpty(List& list, const AmfValue& last)
{
    if (IsEmpty(last)) {
        list.pop_back();
    }
}

} // namespace

ScriptTag Amf0Reader::ReadScriptTag(ByteSpan body)
{
    Amf0Reader reader(body);
    ScriptTag tag;
    bool named = false;
    while (reader.Left() > 0) {
        AmfValue value;
        const bool ok = reader.ReadValue(value, 0);
        // The name, and the name after "@setDataFrame": the strings before the first other value.
        if (ok && tag.values.empty() && value.type == AmfValue::Type::string
            && (!named || (tag.name == "@setDataFrame" && !tag.setDataFrame))) {
            tag.setDataFrame = named;
            tag.name = std::move(value.text);
            named = true;
            continue;
        }
        if (ok || !IsEmpty(value)) {
            tag.values.push_back(std::move(value));
        }
        if (!ok) {
            break;
        }
    }
    tag.ending = reader.ending;
    tag.bytesRead = reader.position;
    return tag;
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
bool Amf0Reader::ReadValue(AmfValue& value, int depth)
{
    if (!Need(1)) {
        return false;
    }
    const std::uint8_t marker = body[position];
    using Type = AmfValue::Type;
    const Type type = static_cast<Type>(marker);
    const bool container = type == Type::object || type == Type::ecmaArray || type == Type::strictArray
                           || type == Type::typedObject;
    if (container && depth >= maxDepth) {
        ending = ScriptTag::Ending::tooDeep;
        return false;
    }
    ++position;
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
    case Type::object:
        value.type = type;
        return ReadProperties(value, depth);
    case Type::typedObject:
        value.type = type;
        return ReadString(2, value.text) && ReadProperties(value, depth);
    case Type::ecmaArray:
        value.type = type;
        if (!Need(4)) {
            return false;
        }
        value.declaredCount = ByteOrder::ReadUInt32BE(body.data() + position);
        position += 4;
        return ReadProperties(value, depth);
    case Type::strictArray: {
        value.type = type;
        if (!Need(4)) {
            return false;
        }
        std::uint32_t count = ByteOrder::ReadUInt32BE(body.data() + position);
        position += 4;
        // Every value takes at least its marker: a count beyond the body is cut short below.
        for (; count > 0; --count) {
            value.items.emplace_back();
            if (!ReadValue(value.items.back(), depth + 1)) {
                DropIfEmpty(value.items, value.items.back());
                return false;
            }
        }
        return true;
    }
    default:
        --position;
        ending = ScriptTag::Ending::unknownMarker;
        return false;
    }
    value.type = type;
    return true;
}

// Properties: name length (2), name, value; up to an empty name and the end marker 09.
// A body that ends between two properties of the tag's own value ends it too (files
// whose metadata was injected afterwards lack the end marker); inside, it is a cut.
bool Amf0Reader::ReadProperties(AmfValue& value, int depth)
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
        value.properties.emplace_back(std::move(name), AmfValue());
        if (!ReadValue(value.properties.back().second, depth + 1)) {
            DropIfEmpty(value.properties, value.properties.back().second);
            return false;
        }
    }
}

} // namespace Ravik
