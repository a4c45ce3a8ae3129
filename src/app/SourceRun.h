#pragma once

#include "app/Console.h"
#include "app/Options.h"

#include <string>

namespace Ravik {

// The exit code of a finished run that left something out, with --strict.
inline constexpr int degradedExitCode = 3;

// One source's run, as its own: its outputs, its report, its warnings and its console text.
// Returns the exit code: 0, 1 for a failed run, 3 for a degraded one with --strict, 128 +
// the signal that stopped it. progress: the progress line may be shown (one run at a time).
// With --json, document receives the report's text.
int RunSource(const Options& options, const std::string& source, Console& console, bool progress,
              std::string& document);

} // namespace Ravik
