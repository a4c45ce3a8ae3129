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

// Where writers under test write: the framing is timed, not the disk.
const char* const discardPath = "/dev/null";

} // namespace Bench
} // namespace Ravik
