#pragma once

#include "util/ByteVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {
namespace Test {

struct IvfFrame {
    std::int64_t pts = 0;
    ByteVector data;
};

// An IVF file's fields, read independently of the program's writer.
struct Ivf {
    std::string signature;   // "DKIF"
    int version = -1;
    int headerSize = 0;
    std::string fourCC;
    int width = 0;
    int height = 0;
    std::uint32_t rate = 0;  // time base denominator
    std::uint32_t scale = 0; // time base numerator
    std::uint32_t length = 0; // the duration in time-base units
    std::vector<IvfFrame> frames;
    bool truncated = false;  // a record ran past the end of the bytes
};

Ivf ParseIvf(const ByteVector& bytes);
// An IVF file with time base 1/1000.
ByteVector BuildIvf(const std::string& fourCC, int width, int height, const std::vector<IvfFrame>& frames);

} // namespace Test
} // namespace Ravik
