#pragma once

#include "util/ByteSpan.h"

#include <cstddef>
#include <cstdint>

namespace Ravik {

// Reading the framing of Opus packets: what a packet lasts and where a self-delimited one ends.
namespace OpusPacket {

// Samples at 48 kHz of one frame of the TOC byte's configuration (bits 7-3).
std::uint32_t FrameSamples(std::uint8_t toc);

// The packet's duration in samples at 48 kHz; 0 when the packet is empty, cut short
// or longer than the 120 ms a packet may last.
std::uint32_t Duration(ByteSpan packet);

// Bytes of the self-delimited packet at the start of bytes; 0 when it runs past them
// or is malformed.
std::size_t SelfDelimitedSize(ByteSpan bytes);

// The duration of a multistream packet: streamCount - 1 self-delimited packets, then a
// plain one, all of the same duration; 0 when they do not fit or do not agree.
// REQUIRES: streamCount >= 1.
std::uint32_t MultistreamDuration(ByteSpan packet, int streamCount);

} // namespace OpusPacket

} // namespace Ravik
