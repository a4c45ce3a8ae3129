#pragma once

#include <cstdint>
#include <string>

namespace Ravik {

// Opens the source for reading, once, after checking what the path leads to: it must be a
// regular file (a device never ends) that may be read; a device, FIFO or socket is refused
// without being opened, and a path replaced between the check and the open is refused.
// Returns the descriptor (blocking again, closed on exec) and sets size; throws
// InputError with the system's reason otherwise.
int OpenSourceFile(const std::string& path, std::uint64_t& size);

// The name a source read from standard input goes by (the outputs never replace it).
inline constexpr const char* standardInputPath = "/dev/stdin";

// The checks standard input passes before it is read as the source: a pipe, a socket or
// a file, never a terminal (the stream's bytes cannot be typed). Returns 0, the length
// known before reading; throws InputError otherwise.
std::uint64_t CheckStandardInput();

} // namespace Ravik
