#pragma once

#include "demux/OutputFiles.h"
#include "writer/IAudioWriter.h"
#include "writer/IVideoWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// The writer for a stream, chosen from its first tag's first body byte. A stream that
// cannot be extracted, or whose output may not be written, gets a placeholder writer;
// an unsupported codec also gets a warning. warnings must outlive the writer.
// sourceSize: the Speex writer's Ogg serial number is the source's size modulo 2^32.
std::unique_ptr<IAudioWriter> CreateAudioWriter(std::uint8_t formatByte, OutputFiles& outputs,
                                                std::vector<std::string>& warnings, std::uint64_t sourceSize);
std::unique_ptr<IVideoWriter> CreateVideoWriter(std::uint8_t codecByte, OutputFiles& outputs,
                                                std::vector<std::string>& warnings);

// Whether a later tag's first body byte picks the same writer, with the same settings, as
// the stream's first tag did. Enhanced FLV tags are not judged here.
bool TakesSameAudioWriter(std::uint8_t firstFormatByte, std::uint8_t formatByte);
bool TakesSameVideoWriter(std::uint8_t firstCodecByte, std::uint8_t codecByte);

} // namespace Ravik
