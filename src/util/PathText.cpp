/*
 * Turns path bytes into text in two ways: a reversible pair, where each byte becomes one code
 * point, and a form for display, where control characters and malformed bytes become hexadecimal
 * escapes. No state is kept between calls.
 */
#include "util/PathText.h"

#include "util/Utf8.h"

namespace Ravik {
namespace PathText {

namespace {

void AppendHex(std::string& out, unsigned char byte)
{
    static const char hex[] = "0123456789abcdef";
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 15];
}

} // namespace

std::string ToLatin1(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            // 0xE9 becomes C3 A9: the top two bits go into the lead byte, the low six into the
            // second.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

bool FromLatin1(const std::string& text, std::string& bytes)
{
    // bytes must not be the same string as text, since this would empty it. After a false return
    // it holds the part converted so far.
    bytes.clear();
    for (std::size_t at = 0; at < text.size(); ++at) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            bytes += static_cast<char>(byte);
        } else if ((byte == 0xC2 || byte == 0xC3) && at + 1 < text.size()
                   && (static_cast<unsigned char>(text[at + 1]) & 0xC0) == 0x80) {
            bytes += static_cast<char>(((byte & 0x03) << 6) | (static_cast<unsigned char>(text[at + 1]) & 0x3F));
            ++at;
        } else {
            return false;
        }
    }
    return true;
}

std::string Printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = Utf8SequenceLength(text, at);
        // A malformed byte is escaped alone and reading resumes at the very next one, so that it
        // does not take good text after it along.
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            AppendHex(out, byte);
            ++at;
        } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            AppendHex(out, byte); // U+0080..U+009F: C1 controls (CSI is U+009B)
            AppendHex(out, static_cast<unsigned char>(text[at + 1]));
            at += 2;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

} // namespace PathText
} // namespace Ravik
