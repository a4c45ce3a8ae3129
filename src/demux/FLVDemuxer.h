#pragma once

#include "writer/DummyAudioWriter.h"
#include "writer/DummyVideoWriter.h"
#include "demux/OverwriteQuery.h"
#include "demux/TimecodeLog.h"
#include "util/ByteVector.h"
#include "util/IOBuffer.h"
#include "util/URational.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// Reads one FLV file front to back and routes its audio and video payloads to
// stream writers chosen from each stream's first tag.
class FLVDemuxer {
public:
    // Takes the file's size (a missing file throws) and opens it.
    explicit FLVDemuxer(const std::string& sourcePath);
    ~FLVDemuxer();

    FLVDemuxer(const FLVDemuxer&) = delete;
    FLVDemuxer& operator=(const FLVDemuxer&) = delete;

    // Validates the source, walks the tags, computes the frame rates and finishes the writers.
    // Throws std::runtime_error with the user-visible message for a refused source.
    void Demux(bool extractAudio, bool extractVideo, bool extractTimecodes, const OverwriteQuery& overwriteQuery);

    const std::string sourcePath;
    std::string outputDirectory; // may be replaced before Demux
    std::string outputBasePath;

    URational averageFrameRate = URational::Undetermined;
    URational trueFrameRate = URational::Undetermined;
    std::vector<std::string> warnings;

    // Frame rates of a list of millisecond timestamps in file order.
    static URational CalculateAverageFrameRate(const std::vector<std::uint32_t>& timestamps);
    static URational CalculateTrueFrameRate(const std::vector<std::uint32_t>& timestamps);

private:
    bool ReadTag();
    std::uint8_t ReadUInt8();
    std::uint32_t ReadUInt32();
    // Reads count bytes into payload (resized to count); bytes past the end of input are 0.
    void ReadBytes(ByteVector& payload, std::uint32_t count);
    void ReadRaw(std::uint8_t* data, std::uint32_t count);
    // The next count bytes, read as ReadRaw reads them: in place in inputBuffer when
    // they are all buffered, otherwise copied into spare. Valid until the next read.
    // REQUIRES: spare holds count bytes.
    const std::uint8_t* ReadInPlace(std::uint8_t* spare, std::uint32_t count);
    // ReadRaw's path for bytes not all buffered; does not count them in position.
    void ReadAcrossRefills(std::uint8_t* data, std::uint32_t count);
    // Refills inputBuffer from the stream; false at the end of input.
    // REQUIRES: the buffered bytes are all consumed.
    bool FillInputBuffer();
    // Positions the stream and position on offset, dropping what is buffered.
    void Seek(std::uint64_t offset);
    void CheckSignature();
    void CheckExtension() const;
    void CheckOutputDirectory() const;

    void FinishWriters(URational rate);

    // Writer selection.
    bool IsSourceFile(const std::string& path) const;
    bool CanWriteFile(const std::string& path);
    std::unique_ptr<IAudioWriter> CreateAudioWriter(std::uint8_t formatByte);
    std::unique_ptr<IVideoWriter> CreateVideoWriter(std::uint8_t codecByte);
    void CreateTimecodeLog();

    OverwriteQuery overwriteQuery;
    // The stream is unbuffered and read in whole buffers: tags are taken from
    // inputBuffer[bufferStart, bufferEnd), so no tag costs a stream call of its own.
    IOBuffer inputBuffer;
    std::size_t bufferStart = 0;
    std::size_t bufferEnd = 0;
    std::ifstream input;
    std::uint64_t position = 0;
    std::uint64_t fileLength = 0;
    std::unique_ptr<IAudioWriter> audioWriter;
    std::unique_ptr<IVideoWriter> videoWriter;
    std::unique_ptr<TimecodeLog> timecodeLog;
    std::vector<std::uint32_t> videoTimestamps;
    ByteVector payload; // reused for every tag body
    bool extractAudio = false;
    bool extractVideo = false;
    bool extractTimecodes = false;
};

} // namespace Ravik
