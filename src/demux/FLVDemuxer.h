#pragma once

#include "demux/CaptionSink.h"
#include "demux/OutputFiles.h"
#include "demux/OverwriteQuery.h"
#include "demux/RecoveryLog.h"
#include "demux/ScriptRouter.h"
#include "demux/StreamDetails.h"
#include "flv/TagPlausibility.h"
#include "flv/TagScanner.h"
#include "flv/Timeline.h"
#include "container/MatroskaSink.h"
#include "demux/ElementarySink.h"
#include "timing/ClockHealth.h"
#include "demux/TrackRouter.h"
#include "util/ByteVector.h"
#include "util/GrowingFile.h"
#include "util/InputFile.h"
#include "util/SourceLength.h"
#include "util/StreamInput.h"
#include "util/URational.h"
#include "writer/ContainerFile.h"
#include "writer/IAudioWriter.h"
#include "writer/IVideoWriter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// Where the tags come from when it is not a finished file.
struct LiveSource {
    // Standard input (a pipe or a socket), read front to back; the outputs are named
    // stem.* and go to the current directory unless outputDirectory says otherwise.
    bool standardInput = false;
    std::string stem;
    // A file still being written: read on as it grows, until it has not grown for
    // followSeconds (or another file takes its path, or a stop signal).
    bool follow = false;
    unsigned followSeconds = 0;
};

// Reads one FLV file front to back and hands its audio and video tags to the
// TrackRouter, which writes each track. Damage is skipped up to the next
// intact tag (TagScanner), joined files are read as one, on one clock (Timeline).
class FLVDemuxer {
public:
    // Opens the source and checks it (OpenSourceFile: a missing, unreadable or special
    // file throws InputError; CheckStandardInput for standard input) and takes its size.
    explicit FLVDemuxer(const std::string& sourcePath, const LiveSource& live = LiveSource());
    ~FLVDemuxer();

    FLVDemuxer(const FLVDemuxer&) = delete;
    FLVDemuxer& operator=(const FLVDemuxer&) = delete;

    // Validates the source, walks the tags, computes the frame rates and finishes the writers.
    // Throws InputError with the user-visible message for a refused source, and for invalid
    // stream data after finishing the writers; throws OutputError when an output fails (its
    // temporary files are then removed). A stop request ends the walk early (stopSignal).
    void Demux(bool extractAudio, bool extractVideo, bool extractTimecodes, const OverwriteQuery& overwriteQuery);

    const std::string sourcePath;
    std::string outputDirectory; // may be replaced before Demux
    std::string outputBasePath;
    // Set before Demux when the caller opened and claimed the output folder already (for the
    // report); otherwise Demux opens outputDirectory and claims the stem itself.
    std::shared_ptr<RunFolder> runFolder;
    // Set before Demux (-m): the script-data outputs are written (ScriptRouter).
    bool extractScriptData = false;
    // Set before Demux (--probe): the source is read through and nothing is written, not
    // even looked for in the output directory.
    bool probeOnly = false;
    // Set before Demux: the details of each track and of the script data are gathered
    // (Details), for a probe or a report.
    bool collectDetails = false;
    // Set before Demux (--mkv): every track also goes into <stem>.mkv.
    bool writeMatroska = false;
    // Set before Demux (--mp4): the tracks MP4 carries go into <stem>.mp4 as well.
    bool writeMp4 = false;
    // After Demux: the container files (--mkv, --mp4) and their tracks.
    std::vector<ContainerFile> ContainerFiles() const;
    // With extractScriptData, after Demux: the first onMetaData tag's claims against the tags.
    MetadataComparison metadataComparison;

    // Set before Demux (-c): the closed captions are written (CaptionSink; with --mkv they
    // are its subtitle tracks in any case); after Demux, the channels that held text.
    bool extractCaptions = false;
    std::vector<CaptionSink::Channel> captionChannels;
    // Set before Demux (--plot): the clock keeps every frame's step.
    bool keepClockSteps = false;
    // The health of the recording's clock; valid after Demux.
    const ClockHealth& Clock() const { return clockHealth; }

    URational averageFrameRate = URational::Undetermined;
    URational trueFrameRate = URational::Undetermined;
    std::vector<std::string> warnings;
    // Where the audio and the video start (TrackRouter::StartTimes); the report gives them
    // when the audio's output has no timecode file.
    TrackRouter::StartTimes starts;
    // The signal that stopped the walk before the end of the source, or 0.
    int stopSignal = 0;

    // What the run did, for the report: every track so far (empty before Demux), the
    // recovery events, and how often the timeline was continued after a join.
    std::vector<TrackSummary> TrackSummaries() const
    {
        return router ? router->Summaries() : std::vector<TrackSummary>();
    }
    std::vector<RecoveryLog::Summary> RecoverySummaries() const { return recovery.Summaries(); }
    std::uint64_t TimelineJoins() const { return timeline.Joins(); }
    std::uint64_t SourceSize() const { return fileLength; }
    // With collectDetails, after Demux.
    const StreamDetails& Details() const { return details; }
    // The bytes not read as tags (damage skipped, the remainder at the end) and the first.
    std::uint64_t BytesNotRead() const { return recovery.BytesNotRead(); }
    std::uint64_t FirstByteNotRead() const { return recovery.FirstByteNotRead(); }

    // How far the walk has come.
    struct Reached {
        std::uint64_t read = 0;
        std::uint64_t size = 0;       // 0 for a source of no known size (a pipe, a followed file)
        bool recording = false;       // a frame has been read
        std::int64_t recordingMs = 0; // from the first frame's time to the latest reached
    };
    // When set, called every progressTags tags or progressStep bytes, whichever comes
    // first (the callee decides by the clock whether to show anything); unset, it costs
    // one comparison per tag.
    std::function<void(const Reached& reached)> progress;
    static const std::uint64_t progressStep = 1 << 20;
    static const unsigned progressTags = 256;

private:
    enum class Step { tag, fileHeader, damaged, end };

    void WalkTags();
    Step ReadTag();
    void RouteScript(ByteSpan body, std::uint32_t timestamp, std::uint64_t tagStart);
    // Whether a PreviousTagSize of a habit or a plausible header follows the body just read.
    // A PreviousTagSize that breaks the file's habit after a tag whose time lies far from
    // its stream's is not believed: such a tag is the remnant of a damaged header.
    bool IsFollowedByATag(const TagHeader& header);
    // Finds the next intact tag from scanFrom on, for the damaged one at tagStart; false
    // when none follows.
    bool Resync(std::uint64_t tagStart, std::uint64_t scanFrom);
    // The walk found the source shorter than it was: it shrank (a warning), or a read
    // failed (InputError).
    Step SourceShrank();
    void TellNoStreamFound(bool audio, bool video, bool failed);
    // Tells the bytes from tagStart to the end, where the walk ended, as not read.
    void TellUnreadRemainder(std::uint64_t tagStart);
    // Throws InputError when a read of the source failed.
    void CheckReadFailure();
    // Whether count more bytes follow the position (a growing source is read on or waited for).
    bool HasLeft(std::uint64_t count) { return length.Reaches(input.Position() + count); }
    InputFile OpenInput();
    void CheckSignature();
    // The container sinks the switches ask for, added to sinks. Throws InputError.
    void AddContainerSinks(std::vector<IOutputSink*>& sinks);
    // A followed file that stayed shorter than its header: nothing came to read.
    void CheckHeaderArrived();
    void ReportProgress();

    const LiveSource live;
    std::uint64_t fileLength = 0; // before input: set where the source is opened
    std::unique_ptr<StreamInput> stream; // standard input, before input: input reads it
    InputFile input;
    std::unique_ptr<GrowingFile> growingFile; // with follow
    SourceLength length;                      // fileLength, or how far the stream or growing file has come
    std::unique_ptr<OutputFiles> outputs;
    Timeline timeline; // the recording's clock, across joins
    ClockHealth clockHealth;
    // The clock's verdicts that matter, as warnings.
    void AddClockWarnings();
    // <stem>.timing.svg (--plot). Throws OutputError.
    void WritePlot();
    std::unique_ptr<ElementarySink> elementary; // the elementary files: the run's one sink so far
    std::unique_ptr<MatroskaSink> matroska; // with writeMatroska
    std::vector<std::unique_ptr<IOutputSink>> containers; // --mp4: one file each, with every track it takes
    std::unique_ptr<TrackRouter> router;
    std::unique_ptr<ScriptRouter> scripts; // with extractScriptData
    std::unique_ptr<CaptionSink> captions; // with extractCaptions or writeMatroska
    ByteVector straddlingBody; // a tag body that does not lie whole in the input's block
    PreviousTagSizeHabit previousTagSizeHabit;
    std::uint32_t streamId = 0; // the first tag's: a scan expects it
    bool streamIdKnown = false;
    std::unique_ptr<TagScanner> scanner; // made at the first damage
    RecoveryLog recovery;
    StreamDetails details; // with collectDetails
    bool shrank = false; // the source was found shorter than it was
};

} // namespace Ravik
