#pragma once

#include <cstdint>
#include <string>

namespace Ravik {

// Opens the source for reading, once: without blocking (a FIFO would block the open), then
// checks what was opened, so that a path replaced in between cannot slip a special file
// past the checks. It must be a regular file (a device never ends) that may be read.
// Returns the descriptor (blocking again, closed on exec) and sets size; throws
// InputError with the system's reason otherwise.
int OpenSourceFile(const std::string& path, std::uint64_t& size);

} // namespace Ravik
