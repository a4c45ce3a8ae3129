#pragma once

#include "util/URational.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Every segment after a track's first, of all tracks in order of appearance, for the
// warnings at the end: where each began and what it holds.
struct SegmentLog {
    struct Segment {
        std::string track; // "video", "audio track 2"
        unsigned number = 0;
        std::string codec;
        std::int64_t time = 0; // ms: of its first frame (or first message, when it has no frame)
        std::uint64_t offset = 0;
        std::string path; // empty when not written
        bool video = false;
        URational trueRate = URational::Undetermined;
        URational averageRate = URational::Undetermined;
    };
    std::vector<Segment> segments;
};

} // namespace Ravik
