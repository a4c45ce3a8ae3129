/*
 * Records a stop signal's number in stopRequest, for the running work to notice, and turns such
 * numbers into names.
 */
#include "app/StopSignals.h"

#include "demux/StopRequest.h"

#include <csignal>

namespace Ravik {

namespace {

void RequestStop(int signal)
{
    // A handler may interrupt any code, even an allocation, so it does no more than store the
    // number.
    stopRequest = signal;
}

const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

void InstallStopSignals()
{
    for (int signal : stopSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = &RequestStop;
        // No further signals are blocked while the handler runs.
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a signal during the overwrite question ends the wait for its answer.
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}

std::string SignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

} // namespace Ravik
