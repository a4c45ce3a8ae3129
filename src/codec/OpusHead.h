#pragma once

#include "util/ByteSpan.h"
#include "util/ByteVector.h"

#include <cstdint>

namespace Ravik {

// The Ogg Opus identification header: checking one that came with the stream, and
// making one where the stream brought none.
namespace OpusHead {

constexpr std::size_t minimumSize = 19;

// True when the bytes are an identification header a decoder can use: the magic,
// version 0.x, 1 or more channels, and for mapping families other than 0 the stream
// counts and one mapping entry per channel.
bool IsValid(ByteSpan head);

// Streams in each packet of a stream with this header. REQUIRES: IsValid(head).
int StreamCount(ByteSpan head);

// A header for channelCount channels, pre-skip 0: family 0 for mono and stereo,
// family 1 (Vorbis channel order) up to 8 channels, family 255 (uncoupled) above.
// REQUIRES: 1 <= channelCount <= 255.
ByteVector Make(int channelCount);

// The channel count a MultichannelConfig message states, or 0 when it states none:
//   0 channel order 1 (0 unspecified, 1 native, 2 custom) | 1 channel count 1 | map or mask
int ChannelCountOf(ByteSpan multichannelConfig);

} // namespace OpusHead

} // namespace Ravik
