#pragma once

#include <cstddef>
#include <string>

namespace Ravik {

// The length of the well-formed UTF-8 sequence at bytes[at], or 0 where there is none
// (a stray continuation byte, a cut sequence, an overlong form, a surrogate, a code point
// past U+10FFFF). REQUIRES: at < bytes.size().
std::size_t Utf8SequenceLength(const std::string& bytes, std::size_t at);
// Whether every byte is part of a well-formed sequence.
bool IsUtf8(const std::string& bytes);

} // namespace Ravik
