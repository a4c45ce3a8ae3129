#pragma once

#include "container/Mp4TrackFormat.h"
#include "util/ByteSpan.h"

namespace Ravik {

// What a track's configuration record and first frame tell of its format: the sample
// rate and channels of audio, the picture size of video.
namespace Mp4FormatDetails {

// Whether the codec's sample entry is built from a configuration record.
bool NeedsConfiguration(Mp4Codec codec);
// Takes a sequence start's record as the track's configuration (the first one only).
void ApplyConfiguration(Mp4TrackFormat& format, ByteSpan record);
// Fills in what a frame's header tells and the record did not.
void ApplyFrame(Mp4TrackFormat& format, ByteSpan frame, bool key);
// H.264 and HEVC pictures that some writers store as Annex B (start codes instead of
// lengths): the same units behind big-endian lengths of lengthSize bytes, as the sample
// entry's record declares. False, with units unchanged, for a picture whose lengths add
// up, one that does not begin with a start code, or a unit too long for lengthSize.
// REQUIRES: 1 <= lengthSize <= 4.
bool AnnexBToLengths(ByteSpan picture, std::size_t lengthSize, ByteVector& units);

// FLAC's STREAMINFO block alone, from a record that may be the stream's start ("fLaC" and
// metadata blocks) or a block with its header; empty when it holds none.
ByteSpan FlacStreamInfo(ByteSpan record);

// An AV1 temporal unit as the MP4 sample holds it: without temporal delimiters, every OBU
// with its size field; data itself when it is so already, else the result in scratch.
ByteSpan Av1Sample(ByteSpan data, ByteVector& scratch);

// Whether the muxer can describe the track: its record where it needs one, audio's rate.
bool IsComplete(const Mp4TrackFormat& format);

} // namespace Mp4FormatDetails

} // namespace Ravik
