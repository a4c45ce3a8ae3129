#pragma once

#include <cstdint>
#include <string>

namespace Ravik {

// The checks a source passes before it is opened for reading: it exists, is a regular
// file (a FIFO would block the open, a device never ends) and may be read. Returns its
// size; throws InputError with the system's reason otherwise.
std::uint64_t CheckSourceFile(const std::string& path);

} // namespace Ravik
