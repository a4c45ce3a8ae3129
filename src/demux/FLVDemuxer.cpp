#include "demux/FLVDemuxer.h"

#include "demux/FlvFormat.h"
#include "demux/FrameRate.h"
#include "demux/SourceFile.h"
#include "demux/StopRequest.h"
#include "demux/WriterSelection.h"
#include "util/ByteOrder.h"
#include "writer/DummyAudioWriter.h"
#include "writer/DummyVideoWriter.h"
#include "writer/Messages.h"

#include <boost/filesystem.hpp>

#include <cstring>
#include <exception>

namespace fs = boost::filesystem;

namespace Ravik {

using namespace FlvFormat;

FLVDemuxer::FLVDemuxer(const std::string& sourcePath)
    : sourcePath(sourcePath),
      outputDirectory(fs::path(sourcePath).parent_path().string()),
      fileLength(CheckSourceFile(sourcePath)),
      input(sourcePath)
{
}

FLVDemuxer::~FLVDemuxer()
{
    warnings.clear();
    timecodeLog.reset();
    videoTimeline.reset();
    videoWriter.reset();
    aacWriter = nullptr;
    audioWriter.reset();
    audioTimecodeLog.reset();
}

void FLVDemuxer::Demux(bool extractAudio, bool extractVideo, bool extractTimecodes,
                       const OverwriteQuery& overwriteQuery)
{
    outputs = std::make_unique<OutputFiles>(sourcePath, outputDirectory, overwriteQuery, warnings);
    outputBasePath = outputs->BasePath();
    this->extractAudio = extractAudio;
    this->extractVideo = extractVideo;
    this->extractTimecodes = extractTimecodes;
    videoTimeline.reset();
    input.Seek(0);

    // Refusals come before any tag is read, so a refused file leaves no output behind.
    CheckSignature();
    OutputFiles::CheckSourceExtension(sourcePath);
    OutputFiles::CheckOutputDirectory(outputDirectory);

    input.ReadUInt8(); // type flags: the tags themselves say what is there
    const std::uint32_t dataOffset = input.ReadUInt32BE();
    input.Seek(dataOffset);
    input.ReadUInt32BE(); // PreviousTagSize0

    // Invalid stream data ends the walk, not the files: what was written is finished
    // before the error goes on to the front end. An output error removes them instead.
    std::exception_ptr inputError;
    try {
        WalkTags();
    } catch (const InputError&) {
        inputError = std::current_exception();
    }

    if (videoTimeline) {
        averageFrameRate = CalculateAverageFrameRate(videoTimeline->Times());
        trueFrameRate = CalculateTrueFrameRate(videoTimeline->Times());
    }
    FinishWriters(averageFrameRate);
    if (inputError) {
        std::rethrow_exception(inputError);
    }
    stopSignal = stopRequest;
}

void FLVDemuxer::WalkTags()
{
    std::uint64_t nextProgress = progress ? progressStep : UINT64_MAX;
    while (input.Position() < fileLength && stopRequest == 0) {
        if (input.Position() >= nextProgress) {
            progress(input.Position(), fileLength);
            nextProgress = input.Position() + progressStep;
        }
        if (!ReadTag()) {
            break;
        }
        if (static_cast<std::int64_t>(fileLength - input.Position()) < 4) {
            break;
        }
        input.ReadUInt32BE(); // PreviousTagSize
    }
}

// "FLV" and version 1 at offset 0; otherwise "ftyp" at offset 4 marks an MP4 file.
void FLVDemuxer::CheckSignature()
{
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    if (fileLength >= 4) {
        input.Read(bytes, 4);
        if (std::memcmp(bytes, signature, 4) == 0) {
            return;
        }
    }
    if (fileLength >= 8) {
        input.Read(bytes, 4);
        if (std::memcmp(bytes, mp4Signature, 4) == 0) {
            throw InputError(Messages::mp4File);
        }
    }
    throw InputError(Messages::notAnFlvFile);
}

// Reads one tag (header layout in FlvFormat.h); false when no complete tag is left,
// which ends the walk.
bool FLVDemuxer::ReadTag()
{
    if (static_cast<std::int64_t>(fileLength - input.Position()) < static_cast<std::int64_t>(tagHeaderSize)) {
        return false;
    }
    std::uint8_t spare[tagHeaderSize];
    const std::uint8_t* header = input.ReadInPlace(spare, tagHeaderSize);
    const std::uint8_t tagType = header[0];
    const std::uint32_t dataSize = ByteOrder::ReadUInt24BE(header + dataSizeOffset);
    const std::uint32_t timestamp = (std::uint32_t{header[timestampExtensionOffset]} << 24)
                                    | ByteOrder::ReadUInt24BE(header + timestampOffset);

    if (dataSize == 0) {
        return true;
    }
    if (static_cast<std::int64_t>(fileLength - input.Position()) < static_cast<std::int64_t>(dataSize)) {
        return false;
    }
    // The body is a view into the input wherever it can be: the writers copy it once.
    const ByteSpan body = input.ReadSpan(straddlingBody, dataSize);
    const ByteSpan payload(body.data() + 1, dataSize - 1);
    if (tagType == audioTag) {
        RouteAudio(body[0], payload, timestamp);
    } else if (tagType == videoTag) {
        RouteVideo(body[0], payload, timestamp);
    }
    return true;
}

void FLVDemuxer::RouteAudio(std::uint8_t formatByte, ByteSpan payload, std::uint32_t timestamp)
{
    // AAC, the stream of the most and smallest tags, takes the writer's inline path.
    if (aacWriter) {
        aacWriter->WritePacket(payload, timestamp);
        return;
    }
    if (!audioWriter) {
        audioWriter = extractAudio ? CreateAudioWriter(formatByte, *outputs, warnings, fileLength)
                                   : std::make_unique<DummyAudioWriter>();
        CreateAudioTimecodeLog(formatByte);
        aacWriter = dynamic_cast<AACWriter*>(audioWriter.get());
    }
    audioWriter->WritePacket(payload, timestamp);
}

void FLVDemuxer::RouteVideo(std::uint8_t firstByte, ByteSpan payload, std::uint32_t timestamp)
{
    const int frameType = FrameTypeOf(firstByte);
    if (frameType == videoInfoFrame) {
        return;
    }
    if (!videoWriter) {
        videoWriter = extractVideo ? CreateVideoWriter(firstByte, *outputs, warnings)
                                   : std::make_unique<DummyVideoWriter>();
        videoCodecId = CodecIdOf(firstByte);
        videoTimeline = std::make_unique<PictureTimeline>(videoCodecId == avc ? PictureTimeline::Order::presentation
                                                                              : PictureTimeline::Order::file);
    }
    if (!timecodeLog) {
        CreateTimecodeLog();
    }
    videoWriter->WritePacket(payload, timestamp, frameType);
    RecordPicture(videoCodecId, payload, timestamp);
}

// H.264: a picture per NAL-unit packet, at its presentation time; the sequence header
// and end of sequence are no pictures. Codecs without reordering: every routed tag.
void FLVDemuxer::RecordPicture(int codecId, ByteSpan payload, std::uint32_t timestamp)
{
    if (codecId != avc) {
        videoTimeline->RecordPicture(timestamp, 0);
    } else if (payload.size() >= avcPacketHeaderSize && payload[0] == avcNalUnits) {
        videoTimeline->RecordPicture(timestamp, ReadCompositionTime(payload.data() + avcCompositionTimeOffset));
    }
}

void FLVDemuxer::CreateTimecodeLog()
{
    const std::string path = outputs->PathFor(".txt");
    const bool write = extractTimecodes && outputs->CanWriteFile(path);
    timecodeLog = std::make_unique<TimecodeLog>(write ? path : std::string());
}

// Only for the files mkvmerge reads frame by frame with a timecode file: .aac and .mp3.
void FLVDemuxer::CreateAudioTimecodeLog(std::uint8_t formatByte)
{
    const int format = SoundFormatOf(formatByte);
    if (!extractTimecodes || audioWriter->outputPath.empty() || (format != aac && format != mp3 && format != mp3At8k)) {
        return;
    }
    const std::string path = outputs->PathFor(".audio.txt");
    if (outputs->CanWriteFile(path)) {
        audioTimecodeLog = std::make_unique<AudioTimecodeLog>(path);
        audioWriter->ReportFrameTimesTo(audioTimecodeLog.get());
    }
}

void FLVDemuxer::WriteTimecodes()
{
    if (timecodeLog && videoTimeline) {
        timecodeLog->WriteTimes(videoTimeline->Times());
    }
}

void FLVDemuxer::FinishWriters(URational rate)
{
    if (videoWriter) {
        videoWriter->Finish(IsUndetermined(rate) ? URational{25, 1} : rate);
        videoWriter.reset();
    }
    if (audioWriter) {
        audioWriter->Finish();
        aacWriter = nullptr;
        audioWriter.reset();
    }
    if (audioTimecodeLog) {
        audioTimecodeLog->Close();
        audioTimecodeLog.reset();
    }
    WriteTimecodes();
    timecodeLog.reset();
}

} // namespace Ravik
