/*
 * Prepares descriptors, limits and signals before any work, then returns RunTessaravine's result
 * as exit code.
 */
#include "app/CommandLine.h"
#include "app/StandardStreams.h"
#include "app/StopSignals.h"

int main(int argc, char** argv)
{
    Ravik::PrepareStandardStreams();
    Ravik::RaiseOpenFileLimit();
    Ravik::InstallStopSignals();
    return Ravik::RunTessaravine(argc, argv);
}
