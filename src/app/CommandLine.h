#pragma once

#include "app/Options.h"

#include <stdexcept>
#include <string>

namespace Ravik {

// A command line that cannot be read: the reason, printed before the usage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A switch that is understood but cannot be used as given: its own message, no usage.
class SwitchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The switches and sources, as getopt users expect them: short switches may be bundled
// (-avt), a value may follow its switch or be joined to it (-dout, --name=clip), "--"
// ends the switches, and switches come before the sources. Throws UsageError or
// SwitchError.
Options ParseArguments(int argc, char** argv);

// The whole run: banner, switches, every source, and the exit code (the worst of the
// sources' runs).
int RunTessaravine(int argc, char** argv);

} // namespace Ravik
