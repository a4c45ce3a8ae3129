#pragma once

#include <cstdint>
#include <string>

namespace Ravik {

// The checks a source passes before it is opened for reading: it exists, is a regular
// file (a FIFO would block the open, a device never ends) and may be read. Returns its
// size; throws InputError with the system's reason otherwise.
std::uint64_t CheckSourceFile(const std::string& path);

// The name a source read from standard input goes by (the outputs never replace it).
inline constexpr const char* standardInputPath = "/dev/stdin";

// The checks standard input passes before it is read as the source: a pipe, a socket or
// a file, never a terminal (the stream's bytes cannot be typed). Returns 0, the length
// known before reading; throws InputError otherwise.
std::uint64_t CheckStandardInput();

} // namespace Ravik
