#pragma once

#include <string>

namespace Ravik {

// Makes SIGINT, SIGTERM and SIGHUP ask the run to stop (demux/StopRequest.h) instead of
// ending the process, so that the outputs are finished. A signal the program was started
// with ignored (SIGINT in a background job, SIGHUP under nohup) stays ignored; a second
// signal of the same kind ends the process at once.
void InstallStopSignals();

// "SIGINT", "SIGTERM", "SIGHUP"; "signal N" for another.
std::string SignalName(int signal);

} // namespace Ravik
