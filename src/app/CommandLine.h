#pragma once

#include <string>

namespace Ravik {

// Set by -o: existing output files are replaced without asking.
extern bool overwriteAll;

// The program's OverwriteQuery: asks on the console unless -o was given. answered is
// false when standard input ended (or was closed) before an answer: the file stays.
bool ConfirmOverwrite(const std::string& path, bool& answered);

// The whole run: banner, switches, demultiplexing, report. Returns the exit code.
int RunTessaravine(int argc, char** argv);

} // namespace Ravik
