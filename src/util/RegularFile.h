#pragma once

#include <string>
#include <sys/stat.h>

namespace Ravik {

// Opens the entry name in directory only when it is a regular file (never through a
// link): the entry is located first without being opened (O_PATH), so that a device or
// FIFO planted under the name is never opened, then reopened for access. flags: O_RDONLY,
// O_WRONLY or O_RDWR (O_CLOEXEC is added). Returns the descriptor and fills status, or
// -1 with errno (ELOOP for a link, EINVAL for anything else that is not a regular file).
int OpenRegularAt(int directory, const std::string& name, int flags, struct stat& status);

} // namespace Ravik
