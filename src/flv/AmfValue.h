#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Ravik {

// One AMF0 value as a script-data tag holds it. Strings keep their bytes as they are,
// whether or not they are UTF-8. Objects and ECMA arrays keep their properties in file
// order (a name may come twice).
struct AmfValue {
    // The AMF0 type markers.
    enum class Type : std::uint8_t {
        number = 0x00,
        boolean = 0x01,
        string = 0x02,
        object = 0x03,
        null = 0x05,
        undefined = 0x06,
        reference = 0x07,
        ecmaArray = 0x08,
        strictArray = 0x0A,
        date = 0x0B,
        longString = 0x0C,
        unsupported = 0x0D,
        xmlDocument = 0x0F,
        typedObject = 0x10,
    };

    Type type = Type::undefined;
    double number = 0;         // number; date: milliseconds since 1970-01-01 UTC
    bool boolean = false;
    std::int16_t timeZone = 0; // date: the writer's offset field, in minutes
    std::uint16_t reference = 0;
    std::string text;          // string, long string, XML document; typed object: its class name
    std::vector<std::pair<std::string, AmfValue>> properties; // object, ECMA array, typed object
    std::vector<AmfValue> items;                             // strict array
    std::uint32_t declaredCount = 0;                         // ECMA array: the count it states

    bool IsString() const { return type == Type::string || type == Type::longString; }
    bool HasProperties() const
    {
        return type == Type::object || type == Type::ecmaArray || type == Type::typedObject;
    }
    // The first property of that name, or null (also for a value without properties).
    const AmfValue* Find(const std::string& name) const;
    // The property as a number / string when it is one.
    bool NumberOf(const std::string& name, double& value) const;
    bool StringOf(const std::string& name, std::string& value) const;
};

} // namespace Ravik
