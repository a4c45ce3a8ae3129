#pragma once

#include "app/Options.h"

namespace Ravik {

// Every source of the command line, each as a run of its own (app/SourceRun.h), up to
// options.jobs at once, one thread each. A run of several sources prints a line naming
// each source before its lines; runs side by side keep their lines together (they come
// out when the run ends). A source that fails does not stop the others; a stop signal
// stops the running ones (each finishes its outputs) and starts no other. Returns the
// worst exit code: 0, then 3 (degraded with --strict), then 1 (failed), then 128 + the
// signal of a stopped run.
int RunSources(const Options& options);

// The worse of two exit codes, in that order.
int WorseExitCode(int a, int b);

} // namespace Ravik
