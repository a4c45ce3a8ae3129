/*
 * Looks up the system's text for an error number and delegates with it.
 */
#include "util/OutputError.h"

#include <system_error>

namespace Ravik {

OutputError::OutputError(Action action, const std::string& path, int errorNumber)
    : OutputError(action, path, std::generic_category().message(errorNumber), errorNumber)
{
}

} // namespace Ravik
