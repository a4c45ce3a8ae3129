#pragma once

#include "util/ByteVector.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Ravik {
namespace Bench {

// Path of a scratch file in a directory made once per run and removed at exit.
std::string ScratchFile(const std::string& name);

// Bytes that look like compressed data (no long runs), from a fixed seed.
ByteVector NoiseBytes(std::size_t size, std::uint32_t seed);

// Where writers under test write when the framing is timed, not the disk: a scratch
// file in the page cache. Never a device such as /dev/null: outputs are written to a
// temporary file and renamed into place, which would replace the device.
std::string DiscardPath();

} // namespace Bench
} // namespace Ravik
