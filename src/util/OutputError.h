#pragma once

#include <stdexcept>
#include <string>

namespace Ravik {

// A run that cannot go on because one of its outputs cannot be made: what failed, on
// which file (the name the user asked for, never a temporary one) and the system's
// reason. The user-visible sentence is composed in writer/Messages.h; what() is only
// "<path>: <reason>".
class OutputError : public std::runtime_error {
public:
    enum class Action {
        Create,  // the file could not be created (or renamed into place)
        Write,   // a write failed, or the path is not a regular file
        Close,   // the system reported a failure when the file was closed
        Replace, // an existing file the user may not write
    };

    OutputError(Action action, const std::string& path, const std::string& reason, int errorNumber = 0)
        : std::runtime_error(path + ": " + reason), action(action), path(path), reason(reason),
          errorNumber(errorNumber)
    {
    }
    // The reason is the system's text for errorNumber ("No space left on device").
    OutputError(Action action, const std::string& path, int errorNumber);

    const Action action;
    const std::string path;
    const std::string reason;
    const int errorNumber; // the system's error number, 0 for a reason of the program's own
};

} // namespace Ravik
