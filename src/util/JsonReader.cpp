/*
 * Turns JSON text into a tree of JsonValue in one forward pass and looks values up in that tree.
 * The parser's methods call each other recursively and share one cursor, so each takes up where
 * the last one stopped. Without a selection, Value builds the whole tree; with one, Selected walks
 * the same grammar and hands over to Value where a value is wanted. A syntax error throws
 * JsonSyntaxError, so no partial tree is returned. Numbers stay as their text until Integer or
 * Unsigned converts them.
 */
#include "util/JsonReader.h"

namespace Ravik {

namespace {

// Nothing moves the cursor back or resets it, so an object serves one Document call.
class Parser {
public:
    explicit Parser(const std::string& text, const JsonSelection* selection = nullptr)
        : text(text), selection(selection)
    {
    }

    // The root has depth 0 and is returned even when the selection keeps nothing of it: an object
    // then comes back without members, an unwanted scalar as a default JsonValue. Space behind the
    // root is skipped before the end check, so "1 " passes and "1 2" fails at offset 2.
    JsonValue Document()
    {
        JsonValue value = selection ? Selected(0, std::string(), (*selection)(std::string())) : Value(0);
        SkipSpace();
        if (at != text.size()) {
            Fail("text after the value");
        }
        return value;
    }

private:
    // Reports the cursor as it stands, which for a character already consumed (a control character
    // in a string, a bad hex digit) is the offset just behind it.
    [[noreturn]] void Fail(const char* what) const
    {
        throw JsonSyntaxError(std::string(what) + " at offset " + std::to_string(at));
    }

    void SkipSpace()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
            ++at;
        }
    }

    // Skips space even when c does not follow, so a failing Expect reports the offset of the
    // character it met, not of the space before it.
    bool Take(char c)
    {
        SkipSpace();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }

    void Expect(char c)
    {
        if (!Take(c)) {
            Fail("unexpected character");
        }
    }

    // Compares while advancing, so a mismatch is reported at the first differing character. What
    // follows the word is left to the caller: in "[truex]" the word passes and Expect(']') fails
    // at the x.
    void Word(const char* word)
    {
        for (const char* c = word; *c != '\0'; ++c, ++at) {
            if (at >= text.size() || text[at] != *c) {
                Fail("unknown word");
            }
        }
    }

    JsonValue Value(int depth)
    {
        // Bounds the recursion, and with it the stack that nested text can use. Scalars count as a
        // level too: in "[[1]]" the 1 is at depth 2.
        if (depth > maxJsonDepth) {
            Fail("nesting too deep");
        }
        SkipSpace();
        if (at >= text.size()) {
            Fail("missing value");
        }
        JsonValue value;
        const char c = text[at];
        if (c == '{') {
            ++at;
            value.type = JsonValue::Type::object;
            if (!Take('}')) {
                // A comma promises another member, so "{"a":1,}" fails in String at the closing
                // brace. Repeated keys are all stored, in the order of the text.
                do {
                    SkipSpace();
                    std::string key = String();
                    Expect(':');
                    value.members.emplace_back(std::move(key), Value(depth + 1));
                } while (Take(','));
                Expect('}');
            }
        } else if (c == '[') {
            ++at;
            value.type = JsonValue::Type::array;
            if (!Take(']')) {
                do {
                    value.items.push_back(Value(depth + 1));
                } while (Take(','));
                Expect(']');
            }
        } else if (c == '"') {
            value.type = JsonValue::Type::string;
            value.text = String();
        } else if (c == 't' || c == 'f') {
            value.type = JsonValue::Type::boolean;
            value.boolean = c == 't';
            Word(value.boolean ? "true" : "false");
        } else if (c == 'n') {
            // The type is left as constructed: a default JsonValue stands for null.
            Word("null");
        } else {
            // Any other character lands here, so a stray one, or the bracket after a trailing
            // comma in "[1,]", is reported as a malformed number.
            value.type = JsonValue::Type::number;
            value.text = Number();
        }
        return value;
    }

    // With a selection: only what lies on the way to a wanted path is built; the rest is
    // read and dropped, and an object or array that keeps nothing is dropped too, so that
    // memory follows what is kept, not what the text holds. The selection is asked once per
    // member of an object on the way and once per array, never per item.
    JsonValue Selected(int depth, const std::string& path, JsonWant want)
    {
        // The depth is passed on, not restarted, so the limit counts from the root here too.
        if (want == JsonWant::value) {
            return Value(depth);
        }
        if (depth > maxJsonDepth) {
            Fail("nesting too deep");
        }
        SkipSpace();
        if (at >= text.size()) {
            Fail("missing value");
        }
        const char c = text[at];
        if (c != '{' && c != '[') {
            SkipScalar(c);
            return JsonValue();
        }
        // Under skip the children get skip as well and no paths are built for them, but their
        // syntax and depth are still checked.
        const bool inside = want == JsonWant::inside;
        JsonValue value;
        ++at;
        if (c == '{') {
            value.type = JsonValue::Type::object;
            if (!Take('}')) {
                do {
                    SkipSpace();
                    std::string key = String();
                    Expect(':');
                    // Keys are joined by dots, as in "a.b". The path is a string of its own, so
                    // moving key into the members below leaves it intact.
                    const std::string member = inside ? (path.empty() ? key : path + "." + key) : std::string();
                    const JsonWant memberWant = inside ? (*selection)(member) : JsonWant::skip;
                    JsonValue child = Selected(depth + 1, member, memberWant);
                    if (Kept(child, memberWant)) {
                        value.members.emplace_back(std::move(key), std::move(child));
                    }
                } while (Take(','));
                Expect('}');
            }
        } else {
            value.type = JsonValue::Type::array;
            if (!Take(']')) {
                // Items share one path whatever their index: "a[]" for the array a, "a[].b" for a
                // member of its items, "[]" for items of a root array.
                const std::string item = inside ? path + "[]" : std::string();
                const JsonWant itemWant = inside ? (*selection)(item) : JsonWant::skip;
                do {
                    JsonValue child = Selected(depth + 1, item, itemWant);
                    // Dropped items leave no gap, so an index in the result can differ from the
                    // one in the text: if only "[].y" is wanted, [{"x":1},{"y":2}] keeps one item,
                    // at index 0.
                    if (Kept(child, itemWant)) {
                        value.items.push_back(std::move(child));
                    }
                } while (Take(','));
                Expect(']');
            }
        }
        return value;
    }

    // A scalar checked as Value checks it, without building it.
    void SkipScalar(char c)
    {
        if (c == '"') {
            (void)String();
        } else if (c == 't') {
            Word("true");
        } else if (c == 'f') {
            Word("false");
        } else if (c == 'n') {
            Word("null");
        } else {
            SkipNumber();
        }
    }

    // A wanted value is kept whatever it is, also null or an empty object. A container that was
    // only on the way needs something kept inside it, and a scalar found there is dropped.
    static bool Kept(const JsonValue& value, JsonWant want)
    {
        return want == JsonWant::value
               || (want == JsonWant::inside && (!value.members.empty() || !value.items.empty()));
    }

    // Keeps the characters as written, so a long integer loses no digits to a floating-point type.
    std::string Number()
    {
        const std::size_t start = at;
        SkipNumber();
        return text.substr(start, at - start);
    }

    void SkipNumber()
    {
        // Takes one or more digits; used for the whole part, the fraction and the exponent, so
        // "-", "1." and "1e+" all fail.
        const auto digits = [this] {
            const std::size_t first = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                ++at;
            }
            if (at == first) {
                Fail("malformed number");
            }
        };
        if (at < text.size() && text[at] == '-') {
            ++at;
        }
        digits();
        if (at < text.size() && text[at] == '.') {
            ++at;
            digits();
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
                ++at;
            }
            digits();
        }
    }

    unsigned Hex4()
    {
        // Checked once for all four digits, so the loop below can index without a check of its
        // own.
        if (at + 4 > text.size()) {
            Fail("cut \\u escape");
        }
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[at++];
            // Makes room for the next digit, the highest coming first: 20AC goes through 0x2, 0x20
            // and 0x20A to 0x20AC.
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                Fail("malformed \\u escape");
            }
        }
        return value;
    }

    // The lead byte tells the length and each further byte carries six bits: 0xE9 becomes C3 A9,
    // 0x20AC becomes E2 82 AC, 0x1F600 becomes F0 9F 98 80. The caller has already joined or
    // replaced surrogates and passes at most 0x10FFFF.
    static void AppendUtf8(std::string& out, unsigned codePoint)
    {
        if (codePoint < 0x80) {
            out += static_cast<char>(codePoint);
        } else if (codePoint < 0x800) {
            out += static_cast<char>(0xC0 | (codePoint >> 6));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else if (codePoint < 0x10000) {
            out += static_cast<char>(0xE0 | (codePoint >> 12));
            out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (codePoint >> 18));
            out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        }
    }

    // REQUIRES: at the opening quote (after SkipSpace).
    std::string String()
    {
        if (at >= text.size() || text[at] != '"') {
            Fail("missing string");
        }
        ++at;
        std::string out;
        while (true) {
            if (at >= text.size()) {
                Fail("unterminated string");
            }
            const char c = text[at++];
            if (c == '"') {
                return out;
            }
            // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would
            // be negative and count as control characters. They are copied as they are.
            if (static_cast<unsigned char>(c) < 0x20) {
                Fail("control character in string");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= text.size()) {
                Fail("cut escape");
            }
            const char e = text[at++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned codePoint = Hex4();
                if (codePoint >= 0xD800 && codePoint < 0xDC00 && text.compare(at, 2, "\\u") == 0) {
                    at += 2;
                    const unsigned low = Hex4();
                    if (low < 0xDC00 || low > 0xDFFF) {
                        Fail("unpaired surrogate");
                    }
                    // Each half gives ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                } else if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
                    // A surrogate standing alone has no UTF-8 form, so the replacement character
                    // takes its place and parsing goes on.
                    codePoint = 0xFFFD;
                }
                AppendUtf8(out, codePoint);
                break;
            }
            default:
                Fail("unknown escape");
            }
        }
    }

    // A reference, not a copy: the text must outlive the parser. The values built hold their own
    // strings.
    const std::string& text;
    // Null when the whole text is to be built.
    const JsonSelection* selection;
    std::size_t at = 0;
};

} // namespace

// Follows the keys of path, separated by dots, through nested objects; arrays have no members, so
// a path cannot lead through one. The result refers into this tree, or to a shared null value when
// a key is missing, which looks the same as a null in the text.
const JsonValue& JsonValue::At(const std::string& path) const
{
    static const JsonValue null;
    const JsonValue* value = this;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t dot = path.find('.', start);
        const std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        const JsonValue* found = nullptr;
        // Runs on after a match, so the last of several equal keys wins: "a" in {"a":1,"a":2}
        // gives 2.
        for (const auto& member : value->members) {
            if (member.first == key) {
                found = &member.second;
            }
        }
        if (found == nullptr) {
            return null;
        }
        value = found;
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    return *value;
}

std::int64_t JsonValue::Integer() const
{
    // stoll would stop at the point or exponent and return 1 for "1.5" or "1e3", so such text is
    // refused first, even where its value is whole. A number too large for the type makes stoll
    // throw std::out_of_range.
    if (type != Type::number || text.find_first_of(".eE") != std::string::npos) {
        throw std::invalid_argument("not an integer: " + text);
    }
    return std::stoll(text);
}

std::uint64_t JsonValue::Unsigned() const
{
    // The sign is checked here because stoull accepts it and wraps around: "-1" would give
    // 18446744073709551615.
    if (type != Type::number || text.empty() || text[0] == '-' || text.find_first_of(".eE") != std::string::npos) {
        throw std::invalid_argument("not an unsigned integer: " + text);
    }
    return std::stoull(text);
}

JsonValue ParseJson(const std::string& text)
{
    return Parser(text).Document();
}

JsonValue ParseJson(const std::string& text, const JsonSelection& selection)
{
    // The parser keeps only the address of selection, which is enough because it is gone when this
    // call returns.
    return Parser(text, &selection).Document();
}

} // namespace Ravik
