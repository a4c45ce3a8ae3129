#include "demux/FLVDemuxer.h"

#include "demux/FlvFormat.h"
#include "demux/FrameRate.h"
#include "demux/SourceFile.h"
#include "demux/WriterSelection.h"
#include "util/ByteOrder.h"
#include "writer/DummyAudioWriter.h"
#include "writer/DummyVideoWriter.h"
#include "writer/Messages.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstring>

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
    videoTracks.clear();
    audioTracks.clear();
}

void FLVDemuxer::Demux(bool extractAudio, bool extractVideo, bool extractTimecodes,
                       const OverwriteQuery& overwriteQuery)
{
    outputs = std::make_unique<OutputFiles>(sourcePath, outputDirectory, overwriteQuery, warnings);
    outputBasePath = outputs->BasePath();
    this->extractAudio = extractAudio;
    this->extractVideo = extractVideo;
    this->extractTimecodes = extractTimecodes;
    videoTracks.clear();
    audioTracks.clear();
    input.Seek(0);

    // Refusals come before any tag is read, so a refused file leaves no output behind.
    CheckSignature();
    OutputFiles::CheckSourceExtension(sourcePath);
    OutputFiles::CheckOutputDirectory(outputDirectory);

    input.ReadUInt8(); // type flags: the tags themselves say what is there
    const std::uint32_t dataOffset = input.ReadUInt32BE();
    input.Seek(dataOffset);
    input.ReadUInt32BE(); // PreviousTagSize0

    std::uint64_t nextProgress = progress ? progressStep : UINT64_MAX;
    while (input.Position() < fileLength) {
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

    // The frame rates are the first video track's.
    for (const auto& track : videoTracks) {
        if (!track->skipped) {
            averageFrameRate = CalculateAverageFrameRate(track->timestamps);
            trueFrameRate = CalculateTrueFrameRate(track->timestamps);
            break;
        }
    }
    AddReadingWarnings();
    FinishWriters();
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
    const std::uint8_t firstByte = input.ReadUInt8();
    input.ReadBytes(payload, dataSize - 1);

    for (const TagPacket& packet : parser.Parse(tagType, firstByte, payload, timestamp)) {
        if (packet.kind == TagPacket::Kind::audio) {
            RouteAudio(packet);
        } else {
            RouteVideo(packet);
        }
    }
    return true;
}

namespace {

// The codec of a packet as its track records it.
std::uint32_t CodecOf(const TagPacket& packet)
{
    if (packet.enhanced) {
        return packet.fourCC;
    }
    if (packet.kind == TagPacket::Kind::video) {
        const int codecId = CodecIdOf(packet.legacyByte);
        return codecId == avc ? fourCCAvc : codecId == hevcLegacy ? fourCCHevc : static_cast<std::uint32_t>(codecId);
    }
    const int format = SoundFormatOf(packet.legacyByte);
    return format == aac ? fourCCAac : (format == mp3 || format == mp3At8k) ? fourCCMp3 : static_cast<std::uint32_t>(format);
}

// Legacy tags go on as they always did, whatever their codec id says; a change of codec
// that involves an Enhanced FLV packet would feed one writer another codec's data.
bool Fits(const std::uint32_t trackCodec, bool trackEnhanced, const TagPacket& packet)
{
    return (!trackEnhanced && !packet.enhanced) || CodecOf(packet) == trackCodec;
}

template <class T>
T* FindTrack(const std::vector<std::unique_ptr<T>>& tracks, std::uint8_t id)
{
    for (const auto& track : tracks) {
        if (track->id == id) {
            return track.get();
        }
    }
    return nullptr;
}

} // namespace

template <class T>
bool FLVDemuxer::StartTrack(T& track, const std::vector<std::unique_ptr<T>>& tracks, const TagPacket& packet,
                            bool warn)
{
    track.id = packet.trackId;
    track.enhanced = packet.enhanced;
    track.codec = CodecOf(packet);
    const bool video = packet.kind == TagPacket::Kind::video;
    if (packet.enhanced && !(video ? IsSupportedVideoFourCC(packet.fourCC) : IsSupportedAudioFourCC(packet.fourCC))) {
        track.skipped = true;
        const bool warned = std::find(warnedFourCCs.begin(), warnedFourCCs.end(), packet.fourCC) != warnedFourCCs.end();
        if (warn && !warned) {
            warnedFourCCs.push_back(packet.fourCC);
            const std::string name = Messages::UnsupportedFourCC(packet.fourCC);
            warnings.push_back(video ? Messages::UnsupportedVideo(name) : Messages::UnsupportedAudio(name));
        }
        return false;
    }
    // The first written track of its kind takes the plain names.
    const bool first = std::none_of(tracks.begin(), tracks.end(), [](const auto& other) { return !other->skipped; });
    track.stream = first ? std::string() : ".track" + std::to_string(packet.trackId);
    return true;
}

FLVDemuxer::AudioTrack& FLVDemuxer::AddAudioTrack(const TagPacket& packet)
{
    auto track = std::make_unique<AudioTrack>();
    if (StartTrack(*track, audioTracks, packet, extractAudio)) {
        if (!extractAudio) {
            track->writer = std::make_unique<DummyAudioWriter>();
        } else if (packet.enhanced) {
            track->writer = CreateEnhancedAudioWriter(packet.fourCC, *outputs, warnings, fileLength, track->stream);
        } else {
            track->writer = CreateAudioWriter(packet.legacyByte, *outputs, warnings, fileLength, track->stream);
        }
    }
    audioTracks.push_back(std::move(track));
    return *audioTracks.back();
}

FLVDemuxer::VideoTrack& FLVDemuxer::AddVideoTrack(const TagPacket& packet)
{
    auto track = std::make_unique<VideoTrack>();
    if (StartTrack(*track, videoTracks, packet, extractVideo || extractTimecodes)) {
        if (!extractVideo) {
            track->writer = std::make_unique<DummyVideoWriter>();
        } else if (packet.enhanced) {
            track->writer = CreateEnhancedVideoWriter(packet.fourCC, *outputs, warnings, track->stream);
        } else {
            track->writer = CreateVideoWriter(packet.legacyByte, *outputs, warnings, track->stream);
        }
        const std::string path = outputs->PathFor(track->stream + ".txt");
        const bool write = extractTimecodes && outputs->CanWriteFile(path);
        track->timecodeLog = std::make_unique<TimecodeLog>(write ? path : std::string());
    }
    videoTracks.push_back(std::move(track));
    return *videoTracks.back();
}

void FLVDemuxer::RouteAudio(const TagPacket& packet)
{
    AudioTrack* track = FindTrack(audioTracks, packet.trackId);
    if (!track) {
        track = &AddAudioTrack(packet);
    }
    if (track->skipped) {
        return;
    }
    if (!Fits(track->codec, track->enhanced, packet)) {
        ++audioCodecChanges;
        return;
    }
    IAudioWriter& writer = *track->writer;
    if (!packet.enhanced) {
        writer.WritePacket(packet.payload, packet.timestamp);
        return;
    }
    switch (packet.packetType) {
    case audioSequenceStart:
        writer.WriteSequenceStart(packet.payload);
        break;
    case audioCodedFrames:
        writer.WritePacket(packet.payload, packet.timestamp);
        break;
    case audioMultichannelConfig:
        writer.WriteChannelConfig(packet.payload);
        break;
    default: // the end of a sequence: the writer needs nothing for it
        break;
    }
}

void FLVDemuxer::RouteVideo(const TagPacket& packet)
{
    VideoTrack* track = FindTrack(videoTracks, packet.trackId);
    if (!track) {
        track = &AddVideoTrack(packet);
    }
    if (track->skipped) {
        return;
    }
    if (!Fits(track->codec, track->enhanced, packet)) {
        ++videoCodecChanges;
        return;
    }
    IVideoWriter& writer = *track->writer;
    if (!packet.enhanced) {
        // Every legacy tag counts as a picture, configuration records too.
        writer.WritePacket(packet.payload, packet.timestamp, packet.frameType);
        RecordPicture(*track, packet.timestamp, 0);
        return;
    }
    switch (packet.packetType) {
    case videoSequenceStart:
        writer.WriteSequenceStart(packet.payload);
        break;
    case videoSequenceEnd:
        writer.WriteSequenceEnd();
        break;
    default: // CodedFrames, CodedFramesX
        writer.WriteCodedFrame(packet.payload, packet.timestamp, packet.compositionTime, packet.frameType);
        RecordPicture(*track, packet.timestamp, packet.compositionTime);
        break;
    }
}

void FLVDemuxer::RecordPicture(VideoTrack& track, std::uint32_t timestamp, std::int32_t compositionTime)
{
    (void)compositionTime; // the timecode lines are decoding times for now
    track.timestamps.push_back(timestamp);
    track.timecodeLog->WriteTimecode(timestamp);
}

void FLVDemuxer::AddReadingWarnings()
{
    const TagParser::Counts& counts = parser.counts();
    if (counts.damagedVideoTags > 0) {
        warnings.push_back(Messages::DamagedEnhancedTags(counts.damagedVideoTags, "video"));
    }
    if (counts.damagedAudioTags > 0) {
        warnings.push_back(Messages::DamagedEnhancedTags(counts.damagedAudioTags, "audio"));
    }
    if (counts.reservedVideoTags > 0) {
        warnings.push_back(Messages::ReservedEnhancedTags(counts.reservedVideoTags, "video"));
    }
    if (counts.reservedAudioTags > 0) {
        warnings.push_back(Messages::ReservedEnhancedTags(counts.reservedAudioTags, "audio"));
    }
    if (counts.mpeg2TsSequenceStarts > 0) {
        warnings.push_back(Messages::Mpeg2TsSequenceStarts(counts.mpeg2TsSequenceStarts));
    }
    if (videoCodecChanges > 0) {
        warnings.push_back(Messages::CodecChangedInTrack(videoCodecChanges, "video"));
    }
    if (audioCodecChanges > 0) {
        warnings.push_back(Messages::CodecChangedInTrack(audioCodecChanges, "audio"));
    }
}

// Each video writer gets its own track's average frame rate (25 fps where it has none).
void FLVDemuxer::FinishWriters()
{
    for (const auto& track : videoTracks) {
        if (track->writer) {
            const URational rate = CalculateAverageFrameRate(track->timestamps);
            track->writer->Finish(IsUndetermined(rate) ? URational{25, 1} : rate);
            track->writer.reset();
        }
    }
    for (const auto& track : audioTracks) {
        if (track->writer) {
            track->writer->Finish();
            track->writer.reset();
        }
    }
    for (const auto& track : videoTracks) {
        if (track->timecodeLog) {
            track->timecodeLog->Close();
            track->timecodeLog.reset();
        }
    }
}

} // namespace Ravik
