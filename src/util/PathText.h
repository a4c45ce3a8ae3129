#pragma once

#include <string>

namespace Ravik {

// File names are bytes; the console and JSON want text. These are the program's two ways
// of showing a path (or a line holding one) without losing or trusting a byte.
namespace PathText {

// Each byte as the code point of the same value (Latin-1), in UTF-8: a path that is not
// UTF-8 kept exactly in JSON text; FromLatin1 gives the bytes back.
std::string ToLatin1(const std::string& bytes);
// The inverse of ToLatin1; false when text holds a code point above U+00FF.
bool FromLatin1(const std::string& text, std::string& bytes);

// text with every control character (C0, DEL, and C1 as UTF-8) and every byte outside
// well-formed UTF-8 written as \xNN, so that a name cannot move the cursor, colour the
// terminal or begin a line of its own.
std::string Printable(const std::string& text);

} // namespace PathText
} // namespace Ravik
