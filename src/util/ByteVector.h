#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Payloads and container headers travel as plain byte vectors.
using ByteVector = std::vector<std::uint8_t>;

// The string's characters, one byte each, no terminator.
ByteVector StringToBytes(const std::string& text);

} // namespace Ravik
