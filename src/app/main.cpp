#include "app/CommandLine.h"

int main(int argc, char** argv)
{
    return Ravik::RunTessaravine(argc, argv);
}
