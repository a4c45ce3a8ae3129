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
// sourceSize: the Ogg serial number (Speex, Opus) is the source's size modulo 2^32.
// stream: what goes between the source's stem and the extension: "" for the first track
// of its kind, ".track<N>" for track N of the others.
std::unique_ptr<IAudioWriter> CreateAudioWriter(std::uint8_t formatByte, OutputFiles& outputs,
                                                std::vector<std::string>& warnings, std::uint64_t sourceSize,
                                                const std::string& stream = std::string());
std::unique_ptr<IVideoWriter> CreateVideoWriter(std::uint8_t codecByte, OutputFiles& outputs,
                                                std::vector<std::string>& warnings,
                                                const std::string& stream = std::string());

// Enhanced FLV tracks, by FourCC. The caller warns about an unsupported FourCC (once per
// FourCC) and skips its track; for one, these give a placeholder writer.
bool IsSupportedVideoFourCC(std::uint32_t fourCC);
bool IsSupportedAudioFourCC(std::uint32_t fourCC);
std::unique_ptr<IVideoWriter> CreateEnhancedVideoWriter(std::uint32_t fourCC, OutputFiles& outputs,
                                                        std::vector<std::string>& warnings,
                                                        const std::string& stream = std::string());
std::unique_ptr<IAudioWriter> CreateEnhancedAudioWriter(std::uint32_t fourCC, OutputFiles& outputs,
                                                        std::vector<std::string>& warnings, std::uint64_t sourceSize,
                                                        const std::string& stream = std::string());

// Whether a later tag's first body byte picks the same writer, with the same settings, as
// the stream's first tag did. Enhanced FLV tags are not judged here.
bool TakesSameAudioWriter(std::uint8_t firstFormatByte, std::uint8_t formatByte);
bool TakesSameVideoWriter(std::uint8_t firstCodecByte, std::uint8_t codecByte);

} // namespace Ravik
