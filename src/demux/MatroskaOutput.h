#pragma once

#include "container/MatroskaSink.h"
#include "demux/OutputFiles.h"

#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// The --mkv sink of a run: its files are named after the run's outputs (<stem>.mkv,
// <stem>.part2.mkv, ...), asked about like every other output; null, with a warning, when
// <stem>.mkv would be the source itself. outputs and warnings must outlive the sink. live:
// standard input or --follow (each cluster goes to the file when complete).
std::unique_ptr<MatroskaSink> CreateMatroskaSink(OutputFiles& outputs, std::vector<std::string>& warnings, bool live);

} // namespace Ravik
