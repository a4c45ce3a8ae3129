#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Ravik {

// One JSON value as read back from a file the program wrote (the run report): enough of
// JSON to read any document, kept simple. Numbers keep their text.
class JsonValue {
public:
    enum class Type { null, boolean, number, string, array, object };

    Type type = Type::null;
    bool boolean = false;
    std::string text; // a string's value (UTF-8), a number's digits
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member at a path of keys separated by dots ("source.path"); a null value when a
    // key is missing or a value on the way is no object.
    const JsonValue& At(const std::string& path) const;
    bool IsNull() const { return type == Type::null; }
    // The text of a string or number; "" for the other types.
    const std::string& Text() const { return text; }
    // A number as an integer; throws std::invalid_argument when it is none or out of range.
    std::int64_t Integer() const;
    std::uint64_t Unsigned() const;
};

struct JsonSyntaxError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses a whole document; throws JsonSyntaxError for malformed text, trailing bytes, or
// nesting deeper than maxDepth.
JsonValue ParseJson(const std::string& text);

// What a selective parse keeps of the value at a path: keys joined by dots, "[]" for the
// items of an array ("tracks[].output.path"). value: the whole value; inside: an object
// or array on the way to values that are kept (dropped when it keeps none); skip: nothing.
enum class JsonWant { skip, inside, value };
using JsonSelection = std::function<JsonWant(const std::string& path)>;
// Parses a whole document (checking all of its syntax) but builds only what selection
// keeps: memory follows the kept values, whatever the document holds besides.
JsonValue ParseJson(const std::string& text, const JsonSelection& selection);
constexpr int maxJsonDepth = 64;

} // namespace Ravik
