#pragma once

#include "container/AvFormatLibrary.h"
#include "container/Mp4TrackFormat.h"

namespace Ravik {

// Fills a new stream's parameters for libavformat's MP4 muxer from what the FLV said:
// the codec, its configuration record as the sample entry wants it (extradata), the
// sample rate and channels, the picture size. Throws std::bad_alloc.
void FillCodecParameters(const AvFormatLibrary& av, const Mp4TrackFormat& format, AVCodecParameters& parameters);

} // namespace Ravik
