/*
 * Defines the flag, zero until a signal handler stores a number.
 */
#include "demux/StopRequest.h"

namespace Ravik {

volatile std::sig_atomic_t stopRequest = 0;

} // namespace Ravik
