#pragma once

#include "demux/OutputFiles.h"
#include "writer/IAudioWriter.h"
#include "writer/IVideoWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// What a factory gets besides the output path. legacyByte: the first body byte of the
// stream's first tag when that is a legacy tag; enhanced: the first tag is Enhanced FLV. sourceSize: the Ogg serial number
// (Speex, Opus) is the source's size modulo 2^32; sourceGrows: the source is a pipe or a
// followed file, whose size says nothing of how much it will hold (a file source holds
// no more video than its size). stream: what goes between the source's stem and the
// extension ("" or ".track<N>").
struct WriterRequest {
    OutputFiles& outputs;
    std::vector<std::string>& warnings;
    std::uint64_t sourceSize;
    const std::string& stream;
    std::uint8_t legacyByte;
    bool enhanced;
    bool sourceGrows = false;
};

// One codec of a kind, by its legacy code (sound format, codec id) or its Enhanced FLV
// FourCC. A row with both takes either layout into one track (H.264, HEVC, AAC, MP3).
// A row without an extension names a codec that is recognized but not extracted.
// create: the writer for path, or null when the stream is not written after all.
struct AudioCodec {
    int legacyCode;         // -1: Enhanced FLV only
    std::uint32_t fourCC;   // 0: legacy only
    const char* extension;  // null: not extracted
    const char* name;       // for the warning about a codec not extracted
    std::unique_ptr<IAudioWriter> (*create)(const std::string& path, const WriterRequest& request);
    bool reportsFrameTimes; // a remuxer reads the file frame by frame with a timecode file

    // What a track records as its codec: the FourCC, else the legacy code.
    std::uint32_t Identity() const { return fourCC != 0 ? fourCC : static_cast<std::uint32_t>(legacyCode); }
};
struct VideoCodec {
    int legacyCode;
    std::uint32_t fourCC;
    const char* extension;
    const char* name;
    std::unique_ptr<IVideoWriter> (*create)(const std::string& path, const WriterRequest& request);
    bool compositionTimes; // frames carry a composition time: pictures are reordered

    std::uint32_t Identity() const { return fourCC != 0 ? fourCC : static_cast<std::uint32_t>(legacyCode); }
};

// Every row of a kind; and the row of a legacy code or FourCC, null for one the program
// does not know.
const std::vector<AudioCodec>& AudioCodecs();
const std::vector<VideoCodec>& VideoCodecs();
const AudioCodec* FindLegacyAudioCodec(int soundFormat);
const VideoCodec* FindLegacyVideoCodec(int codecId);
const AudioCodec* FindAudioCodec(std::uint32_t fourCC);
const VideoCodec* FindVideoCodec(std::uint32_t fourCC);

// The writer for a stream, chosen from its first tag's first body byte. A stream that
// cannot be extracted, or whose output may not be written, gets a placeholder writer;
// an unsupported codec also gets a warning. warnings must outlive the writer.
// sourceSize: the Ogg serial number (Speex, Opus) is the source's size modulo 2^32.
// stream: what goes between the source's stem and the extension: "" for the first track
// of its kind, ".track<N>" for track N of the others.
std::unique_ptr<IAudioWriter> CreateAudioWriter(std::uint8_t formatByte, OutputFiles& outputs,
                                                std::vector<std::string>& warnings, std::uint64_t sourceSize,
                                                const std::string& stream = std::string());
// sourceSize and sourceGrows: as in WriterRequest (an AVI keeps room for OpenDML only
// where the stream may pass one RIFF's size limit).
std::unique_ptr<IVideoWriter> CreateVideoWriter(std::uint8_t codecByte, OutputFiles& outputs,
                                                std::vector<std::string>& warnings,
                                                const std::string& stream = std::string(),
                                                std::uint64_t sourceSize = 0, bool sourceGrows = false);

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
