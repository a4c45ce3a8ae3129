#pragma once

#include "demux/OutputFiles.h"
#include "writer/IAudioWriter.h"
#include "writer/ITrackOutput.h"
#include "writer/IVideoWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// What a writer's factory gets besides the output path. legacyByte: the first body byte
// of the segment's first tag when that is a legacy tag; enhanced: it is Enhanced FLV.
// sourceSize: the Ogg serial number (Speex, Opus) is the source's size modulo 2^32;
// sourceGrows: the source is a pipe or a followed file, whose size says nothing of how
// much it will hold (a file source holds no more video than its size: an AVI keeps room
// for OpenDML only where the video may pass one RIFF's limit).
// stream: what goes between the source's stem and the extension ("" or ".track<N>"...).
struct WriterRequest {
    OutputFiles& outputs;
    std::vector<std::string>& warnings;
    std::uint64_t sourceSize;
    const std::string& stream;
    std::uint8_t legacyByte;
    bool enhanced;
    bool sourceGrows = false;
};

// The elementary files of a run: every track segment of a kind the run extracts goes to a
// file of its own, <stem><stream><extension>, written by the one writer of its codec
// (audio/, video/). A segment whose file may not be written gets no output.
class ElementarySink : public IOutputSink {
public:
    // outputs and warnings must outlive the sink and its outputs.
    ElementarySink(OutputFiles& outputs, std::vector<std::string>& warnings, std::uint64_t sourceSize, bool writesAudio,
                   bool writesVideo, bool sourceGrows = false);

    std::unique_ptr<ITrackOutput> OpenTrack(const TrackStart& start) override;

    // The writer of a codec's file at path; null when the stream is not written after all.
    // REQUIRES: codec.Extracted().
    static std::unique_ptr<IAudioWriter> CreateAudioWriter(const Codec& codec, const std::string& path,
                                                           const WriterRequest& request);
    static std::unique_ptr<IVideoWriter> CreateVideoWriter(const Codec& codec, const std::string& path,
                                                           const WriterRequest& request);

private:
    OutputFiles& outputs;
    std::vector<std::string>& warnings;
    const std::uint64_t sourceSize;
    const bool writesAudio;
    const bool writesVideo;
    const bool sourceGrows;
};

} // namespace Ravik
