#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Builds one JSON document in memory, two spaces of indentation per level. The caller
// nests the calls correctly (a Key before every value inside an object); the writer adds
// the commas and escapes the strings: quotes, backslashes and control characters, and
// every byte that is not part of valid UTF-8 becomes U+FFFD (JSON text is Unicode, file
// names need not be).
class JsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(const std::string& name);

    void String(const std::string& value);
    void Integer(std::int64_t value);
    void Unsigned(std::uint64_t value);
    // Finite numbers with up to 15 significant digits; NaN and infinities as null.
    void Number(double value);
    void Bool(bool value);
    void Null();

    // The document, ending in a newline once the outermost value is complete.
    std::string Text() const { return text + "\n"; }

    // value as JSON writes it between the quotes.
    static std::string Escape(const std::string& value);
    // value with every byte outside valid UTF-8 replaced by U+FFFD, as String keeps it.
    static std::string ValidUtf8(const std::string& value);

private:
    void BeforeValue();
    void Raw(const std::string& token);
    void NewLine();

    std::string text;
    // Per open object or array: whether it holds a member yet.
    std::vector<bool> filled;
    bool afterKey = false;
};

} // namespace Ravik
