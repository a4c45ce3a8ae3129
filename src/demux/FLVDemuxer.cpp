#include "demux/FLVDemuxer.h"

#include "demux/MatroskaOutput.h"
#include "flv/Amf0Reader.h"
#include "flv/FlvFormat.h"
#include "timing/FrameRate.h"
#include "demux/SourceFile.h"
#include "demux/StopRequest.h"
#include "util/ByteOrder.h"
#include "writer/DummyAudioWriter.h"
#include "writer/DummyVideoWriter.h"
#include "writer/Messages.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <unistd.h>

namespace fs = boost::filesystem;

namespace Ravik {

using namespace FlvFormat;

namespace {

// A script tag whose name is "onMetaData" (an AMF0 string: marker 2, 16-bit length, text).
// Script data keeps 32-bit times: the timeline's, within 0 and 2^32 - 1 ms.
std::uint32_t ScriptTime(std::int64_t time)
{
    return static_cast<std::uint32_t>(std::min<std::int64_t>(std::max<std::int64_t>(time, 0), UINT32_MAX));
}

bool IsMetadata(std::uint8_t firstByte, ByteSpan rest)
{
    static const char name[] = "\0\x0AonMetaData";
    const std::size_t size = sizeof name - 1;
    return firstByte == 2 && rest.size() >= size && std::memcmp(rest.data(), name, size) == 0;
}

} // namespace

FLVDemuxer::FLVDemuxer(const std::string& sourcePath, const LiveSource& live)
    : sourcePath(live.standardInput ? standardInputPath : sourcePath),
      outputDirectory(live.standardInput ? fs::current_path().string() : fs::path(sourcePath).parent_path().string()),
      live(live), stream(live.standardInput ? std::make_unique<StreamInput>(STDIN_FILENO, stopRequest) : nullptr),
      input(OpenInput())
{
    if (stream) {
        length = SourceLength(0, stream.get());
    } else if (live.follow) {
        growingFile = std::make_unique<GrowingFile>(sourcePath, input.Descriptor(),
                                                    std::chrono::seconds(live.followSeconds), stopRequest);
        length = SourceLength(fileLength, growingFile.get());
    } else {
        length = SourceLength(fileLength);
    }
}

InputFile FLVDemuxer::OpenInput()
{
    if (stream) {
        fileLength = CheckStandardInput();
        return InputFile(*stream);
    }
    return InputFile(OpenSourceFile(sourcePath, fileLength));
}

FLVDemuxer::~FLVDemuxer()
{
    router.reset();
    warnings.clear();
}

void FLVDemuxer::Demux(bool extractAudio, bool extractVideo, bool extractTimecodes,
                       const OverwriteQuery& overwriteQuery)
{
    outputs = std::make_unique<OutputFiles>(sourcePath, outputDirectory, overwriteQuery, warnings, live.stem);
    outputBasePath = outputs->BasePath();
    router.reset();
    elementary =
        std::make_unique<ElementarySink>(*outputs, warnings, fileLength, extractAudio, extractVideo, length.Grows());
    std::vector<IOutputSink*> sinks{elementary.get()};
    matroska.reset();
    if (writeMatroska) {
        matroska = CreateMatroskaSink(*outputs, warnings, live.standardInput || live.follow);
    }
    // The captions are a subtitle track of the .mkv too, with -c or without. Their sink
    // comes first: it hands its last cues on as it finishes.
    captions.reset();
    if (extractCaptions || matroska) {
        captions = std::make_unique<CaptionSink>(*outputs, extractCaptions);
        if (MatroskaSink* mkv = matroska.get()) {
            captions->HandCues([mkv] { mkv->HoldForCaptions(); },
                               [mkv](const std::string& channel, const CaptionCue& cue) {
                                   mkv->AddCaption(channel, cue.start, cue.end, cue.text);
                               });
        }
        sinks.push_back(captions.get());
    }
    if (matroska) {
        sinks.push_back(matroska.get());
    }
    AddContainerSinks(sinks);
    router = std::make_unique<TrackRouter>(
        *outputs, warnings, recovery, timeline,
        TrackRouter::Extract{extractAudio || writeMatroska, extractVideo || writeMatroska, extractTimecodes}, sinks);
    if (extractScriptData) {
        scripts = std::make_unique<ScriptRouter>(*outputs, warnings);
    }
    if (keepClockSteps) {
        clockHealth.KeepSteps();
    }
    router->SetClockHealth(&clockHealth);
    input.Seek(0);

    // A live source stopped before its file header came: nothing was read, and nothing is wrong.
    if (length.Grows() && !length.Reaches(headerSize) && stopRequest != 0) {
        stopSignal = stopRequest;
        return;
    }
    // Refusals come before any tag is read, so a refused file leaves no output behind.
    CheckHeaderArrived();
    CheckSignature();
    if (!probeOnly) {
        if (!live.standardInput) {
            OutputFiles::CheckSourceName(sourcePath);
        }
        outputs->OpenDirectory(runFolder.get(), stream ? -1 : input.Descriptor());
    }

    // Invalid stream data ends the walk, not the files: what was written is finished
    // before the error goes on to the front end. An output error removes them instead:
    // the outputs replace existing files only once every one of them is complete.
    std::exception_ptr inputError;
    try {
        WalkTags();
        CheckReadFailure();
    } catch (const InputError&) {
        inputError = std::current_exception();
    }
    router->EndOfTags();
    recovery.AppendWarnings(warnings);
    router->AddReadingWarnings();
    clockHealth.Finish();
    AddClockWarnings();
    TellNoStreamFound(extractAudio, extractVideo, inputError != nullptr);

    // The frame rates are the first video track's (of its first segment).
    router->FirstVideoRates(trueFrameRate, averageFrameRate);
    starts = router->Starts();
    router->Finish();
    if (keepClockSteps) {
        WritePlot();
    }
    if (captions) {
        captionChannels = captions->Channels();
    }
    if (scripts) {
        // The average rate, which the video files carry, against the metadata's.
        const URational rate = averageFrameRate;
        scripts->Finish(IsUndetermined(rate) || rate.denominator == 0
                            ? 0.0
                            : static_cast<double>(rate.numerator) / rate.denominator);
        metadataComparison = scripts->Comparison();
        scripts.reset();
    }
    outputs->Commit();
    if (inputError) {
        std::rethrow_exception(inputError);
    }
    stopSignal = stopRequest;
}

void FLVDemuxer::CheckHeaderArrived()
{
    if (!live.follow || length.Reaches(headerSize)) {
        return;
    }
    // What came may be the start of a header that the recorder has not finished writing.
    const std::uint64_t got = length.Known();
    std::uint8_t bytes[headerSize] = {};
    input.Seek(0);
    input.Read(bytes, static_cast<std::size_t>(got));
    input.Seek(0);
    CheckReadFailure();
    const std::size_t compared = static_cast<std::size_t>(std::min<std::uint64_t>(got, sizeof signature));
    if (std::memcmp(bytes, signature, compared) == 0) {
        throw InputError(Messages::NoHeaderWhileFollowing(live.followSeconds, got));
    }
}

// "FLV" and version 1 at offset 0; otherwise "ftyp" at offset 4 marks an MP4 file.
void FLVDemuxer::CheckSignature()
{
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    if (length.Reaches(4)) {
        input.Read(bytes, 4);
        if (std::memcmp(bytes, signature, 4) == 0) {
            return;
        }
    }
    if (length.Reaches(8)) {
        input.Read(bytes, 4);
        if (std::memcmp(bytes, mp4Signature, 4) == 0) {
            throw InputError(Messages::mp4File);
        }
    }
    CheckReadFailure();
    throw InputError(Messages::notAnFlvFile);
}

void FLVDemuxer::WalkTags()
{
    length.Reaches(headerSize); // a file still being written may not hold its header yet
    input.ReadUInt8(); // type flags: the tags themselves say what is there
    const std::uint32_t dataOffset = input.ReadUInt32BE();
    // A stream forgets what lies more than StreamInput::maxHeld behind its last byte: from
    // a data offset this far on, and a tag of the largest size there, offset 13 would be
    // gone when the file run goes back to it. The stream looks there first instead.
    const std::uint64_t streamReach = StreamInput::maxHeld - 2 * (std::uint64_t{1} << 24);
    const bool beyondStreamReach = stream && dataOffset > streamReach;
    if (beyondStreamReach || !length.Reaches(std::uint64_t{dataOffset} + previousTagSizeSize + tagHeaderSize)) {
        // No tag fits where the header says they start (a damaged data offset): the tags
        // of a file with the usual 9-byte header start at 13.
        const std::uint64_t usualStart = headerSize + previousTagSizeSize;
        const std::uint64_t expected = std::uint64_t{dataOffset} + previousTagSizeSize;
        if (dataOffset == headerSize) {
            return; // a file of no tags
        }
        if (!length.Reaches(usualStart + tagHeaderSize) || !Resync(expected, usualStart)) {
            if (!input.ReadPastEnd()) {
                recovery.NoTagFound(expected);
            }
            return;
        }
    } else {
        input.Seek(dataOffset);
        input.ReadUInt32BE(); // PreviousTagSize0
    }

    std::uint64_t nextProgress = progress ? progressStep : UINT64_MAX;
    unsigned tagsToProgress = progressTags;
    bool first = true;
    while (HasLeft(1) && stopRequest == 0) {
        if (input.Position() >= nextProgress || --tagsToProgress == 0) {
            if (progress) {
                ReportProgress();
            }
            nextProgress = input.Position() + progressStep;
            tagsToProgress = progressTags;
        }
        const std::uint64_t tagStart = input.Position();
        // Nothing before the tag is read again, except by the scan for a first tag that
        // the header's data offset missed.
        length.Release(first ? std::min<std::uint64_t>(tagStart, headerSize + previousTagSizeSize) : tagStart);
        const Step step = ReadTag();
        // A data offset that misses the first tag may point past it: the scan starts
        // where the first tag starts in a file with the usual 9-byte header.
        const std::uint64_t scanFrom =
            first ? std::min<std::uint64_t>(tagStart + 1, headerSize + previousTagSizeSize) : tagStart + 1;
        first = false;
        if (step == Step::end || (step == Step::damaged && !Resync(tagStart, scanFrom))) {
            if (step != Step::end || !shrank) {
                TellUnreadRemainder(tagStart);
            }
            break;
        }
        if (step != Step::tag) {
            continue; // at the next header already
        }
        if (!HasLeft(4)) {
            break;
        }
        input.ReadUInt32BE(); // PreviousTagSize
    }
}

void FLVDemuxer::ReportProgress()
{
    Reached reached;
    reached.read = input.Position();
    // A source that grows has no size to show progress against.
    reached.size = length.Grows() ? 0 : fileLength;
    reached.recording = timeline.Started();
    reached.recordingMs = timeline.Latest() - timeline.First();
    progress(reached);
}

// Reads one tag (header layout in FlvFormat.h) and routes it when the bytes after it
// show that its size was right.
FLVDemuxer::Step FLVDemuxer::ReadTag()
{
    const std::uint64_t tagStart = input.Position();
    if (!HasLeft(tagHeaderSize)) {
        return Step::end;
    }
    std::uint8_t spare[tagHeaderSize];
    const std::uint8_t* bytes = input.ReadInPlace(spare, tagHeaderSize);
    if (input.ReadPastEnd()) {
        return SourceShrank();
    }
    if (!IsPlausibleTagType(bytes[0])) {
        std::uint32_t dataOffset = 0;
        if (!IsFileHeader(bytes, tagHeaderSize, dataOffset)) {
            return Step::damaged;
        }
        // Joined recordings: the next file's tags follow its PreviousTagSize0.
        recovery.SkippedFileHeader(tagStart);
        timeline.FileHeaderSeen();
        input.Seek(tagStart + dataOffset + previousTagSizeSize);
        return Step::fileHeader;
    }
    const TagHeader header = ParseTagHeader(bytes);
    if (!HasLeft(header.dataSize)) {
        return Step::damaged;
    }
    // The body is a view into the input wherever it can be: the writers copy it once.
    // Peek, below, leaves it valid.
    std::uint8_t firstByte = 0;
    ByteSpan body;
    ByteSpan payload;
    if (header.dataSize != 0) {
        body = input.ReadSpan(straddlingBody, header.dataSize);
        if (input.ReadPastEnd()) {
            return SourceShrank();
        }
        firstByte = body[0];
        payload = ByteSpan(body.data() + 1, header.dataSize - 1);
    }
    const bool followed = IsFollowedByATag(header);
    // Checked here, before the payload goes to a writer: it may lie in pages lost to a
    // shrinking file, which must not be written.
    if (input.ReadPastEnd()) {
        return SourceShrank();
    }
    if (!followed) {
        return Step::damaged;
    }
    if (!streamIdKnown) {
        streamId = header.streamId;
        streamIdKnown = true;
    }
    if (header.dataSize == 0) {
        return Step::tag;
    }
    if (header.type == audioTag || header.type == videoTag) {
        router->Route(header.type, firstByte, payload, header.timestamp, tagStart);
        // A shrink while the payload was copied out (its lost pages read as zeros): the walk
        // ends here, as at any shrink, and what was written stays.
        if (input.ReadPastEnd()) {
            return SourceShrank();
        }
        const Timeline::Stream stream = header.type == audioTag ? Timeline::audio : Timeline::video;
        if (scripts) {
            scripts->Observe(header.type, firstByte, payload, ScriptTime(timeline.Peek(stream, header.timestamp)));
        }
        if (collectDetails && !details.KnowsAudio(header.type, firstByte)) {
            details.Observe(header.type, firstByte, payload, header.timestamp, timeline.Peek(stream, header.timestamp));
        }
    } else if (header.type == scriptDataTag) {
        if (IsMetadata(firstByte, payload)) {
            timeline.MetadataSeen();
        }
        RouteScript(body, header.timestamp, tagStart);
    }
    return Step::tag;
}

// A script-data tag is read once for everything that takes it; with -m that reading also
// writes its entry of the .meta.json file. Without -m or a container its values are read
// only when its name is one whose values are wanted (the report counts the others).
void FLVDemuxer::RouteScript(ByteSpan body, std::uint32_t timestamp, std::uint64_t tagStart)
{
    if (!scripts && !collectDetails && !captions && !matroska && containers.empty()) {
        return;
    }
    const std::int64_t time = timeline.PeekFile(timestamp);
    ScriptTag tag;
    if (scripts) {
        tag = scripts->Route(body, ScriptTime(time), tagStart);
    } else {
        tag = Amf0Reader::ReadName(body);
        if (matroska || !containers.empty() || (collectDetails && StreamDetails::ReadsScriptTag(tag.name))
            || (captions && CaptionSink::ReadsScriptTag(tag.name))) {
            Amf0Reader::ReadValues(body, tag, nullptr);
        }
    }
    if (collectDetails) {
        details.ObserveScript(tag);
    }
    if (captions) {
        captions->WriteScriptTag(tag, time);
    }
    if (matroska) {
        matroska->WriteScriptTag(tag, ScriptTime(time));
    }
    for (const auto& container : containers) {
        container->WriteScriptTag(tag, time);
    }
}

// The file's last tag needs no confirmation: nothing, or no whole header, follows it.
bool FLVDemuxer::IsFollowedByATag(const TagHeader& header)
{
    const std::uint32_t dataSize = header.dataSize;
    std::uint8_t spare[previousTagSizeSize + tagHeaderSize];
    const std::size_t wanted = sizeof spare;
    HasLeft(wanted); // a growing source: what follows is read or waited for first
    const std::uint8_t* next = input.PeekInPlace(wanted);
    std::size_t got = wanted;
    if (next == nullptr) {
        got = input.Peek(spare, wanted);
        next = spare;
    }
    // Zeros where the next tag's type is, or the end of the file: a mapped window shows
    // zeros where a file that shrank lost the tail of a page.
    if (got < wanted || next[previousTagSizeSize] == 0) {
        input.ConfirmSize();
    }
    if (got < previousTagSizeSize) {
        return true;
    }
    const std::uint32_t previousTagSize = ByteOrder::ReadUInt32BE(next);
    const bool keepsHabit = previousTagSizeHabit.Matches(previousTagSize, dataSize);
    if (!keepsHabit && previousTagSizeHabit.Learned() && (header.type == audioTag || header.type == videoTag)
        && timeline.IsFar(header.type == audioTag ? Timeline::audio : Timeline::video, header.timestamp)) {
        return false;
    }
    std::uint32_t dataOffset = 0;
    const bool followed = PreviousTagSizeHabit::IsPlausible(previousTagSize, dataSize) || keepsHabit || got < wanted
                          || IsPlausibleTagType(next[previousTagSizeSize])
                          || IsFileHeader(next + previousTagSizeSize, tagHeaderSize, dataOffset);
    if (followed) {
        previousTagSizeHabit.Observe(previousTagSize, dataSize);
    }
    // The clock tells a lone damaged stamp from a join by the stamp after it.
    const bool nextKnown = got == wanted && IsPlausibleTagType(next[previousTagSizeSize]);
    timeline.SetNextStamp(nextKnown, nextKnown ? StampOf(next + previousTagSizeSize) : 0);
    return followed;
}

bool FLVDemuxer::Resync(std::uint64_t tagStart, std::uint64_t scanFrom)
{
    if (!scanner) {
        scanner = std::make_unique<TagScanner>(input, length, previousTagSizeHabit, streamId);
    }
    const std::uint64_t next = scanner->FindNext(scanFrom);
    if (input.ReadPastEnd()) {
        SourceShrank();
        return false;
    }
    if (next >= length.Known()) {
        return false; // the rest is a tag cut short: the walk ends, as at any cut
    }
    if (next < tagStart) {
        recovery.MissedFirstTag(tagStart, next);
    } else if (next > tagStart) {
        recovery.SkippedDamage(tagStart, next - tagStart);
        clockHealth.Damage(tagStart, next - tagStart);
    }
    input.Seek(next);
    return true;
}

// Streams asked for, none written, and no track of a kind asked for to say why: the
// source has none (a warning, so that a degraded run gives its reason).
void FLVDemuxer::TellNoStreamFound(bool audio, bool video, bool failed)
{
    if (!(audio || video) || failed || stopRequest != 0 || recovery.FoundNoTag()) {
        return;
    }
    for (const TrackSummary& track : router->Summaries()) {
        if (!track.outputPath.empty() || (track.video ? video : audio)) {
            return;
        }
    }
    warnings.push_back(Messages::NoStreamFound(audio && video ? "audio or video" : audio ? "audio" : "video"));
}

// The bytes from tagStart on were not read as tags (a stop signal aside, which is no
// fault of the source): a tag cut short by the end, or bytes in which no tag was found.
void FLVDemuxer::TellUnreadRemainder(std::uint64_t tagStart)
{
    if (stopRequest != 0 || shrank || input.ReadPastEnd() || tagStart >= length.Known()) {
        return;
    }
    const std::uint64_t size = length.Known() - tagStart;
    const char* why = Messages::remainderNoTag;
    std::uint8_t header[tagHeaderSize];
    if (size < tagHeaderSize) {
        why = Messages::remainderTooShort;
    } else if (input.PeekAt(tagStart, header, tagHeaderSize) == tagHeaderSize && IsPlausibleTagType(header[0])
               && tagHeaderSize + std::uint64_t{ParseTagHeader(header).dataSize} > size) {
        why = Messages::remainderCutTag;
    }
    recovery.UnreadRemainder(tagStart, size, why);
}

FLVDemuxer::Step FLVDemuxer::SourceShrank()
{
    shrank = true;
    CheckReadFailure();
    recovery.SourceShrank(input.CurrentSize());
    return Step::end;
}

void FLVDemuxer::CheckReadFailure()
{
    if (const int failure = input.Failure()) {
        throw InputError(Messages::CannotRead(sourcePath, std::strerror(failure)));
    }
}

} // namespace Ravik
