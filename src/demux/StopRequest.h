#pragma once

#include <csignal>

namespace Ravik {

// The number of the signal that asked the run to stop, or 0. Set from a signal handler
// (a plain store, safe there); the tag walk looks at it before each tag and stops, so the
// writers are still finished and their files put into place.
extern volatile std::sig_atomic_t stopRequest;

} // namespace Ravik
