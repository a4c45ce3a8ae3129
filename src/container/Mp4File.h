#pragma once

#include "container/Mp4Writer.h"
#include "container/Mp4TrackFormat.h"
#include "util/ByteSpan.h"
#include "util/ByteVector.h"
#include "util/OutputFile.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// One MP4 file of a run, whose tracks come and go as the FLV's do. An MP4's header names
// all its tracks, but an FLV's tracks announce themselves with their first packets: the
// frames of the first seconds are held (at most heldLimit bytes) until every track seen
// has what its sample entry needs, then the header is written and they follow. A track
// that starts later, or is not ready then, joins a file whose index is written at its end
// (a file source) at its first complete frame, its start placed by its edit list; a
// fragmented file's tracks are set with its first fragment, and a later one is left out
// (LateTracks). Where the earliest held frame lies before 0, every track moves by the
// same amount so that it is at 0 (Shift).
// Times are microseconds on the file's clock.
class Mp4File {
public:
    static constexpr std::int64_t heldSpan = 2000000;   // of decoding time, when every track is ready
    static constexpr std::int64_t longestHeldSpan = 10000000; // whatever the tracks
    static constexpr std::size_t heldLimit = 16 * 1024 * 1024;

    // sourceSize: the FLV's size, from which the index's room is guessed; 0 when unknown.
    Mp4File(const std::string& path, Mp4Writer::Layout layout, std::uint64_t sourceSize = 0);
    ~Mp4File();
    Mp4File(const Mp4File&) = delete;
    Mp4File& operator=(const Mp4File&) = delete;

    // A new track; format's record may come later (Configure). label names it in the
    // warnings ("audio track 2"). Returns its handle.
    int AddTrack(const Mp4TrackFormat& format, const std::string& label, int trackId = 0);
    void Configure(int track, ByteSpan record);
    // The bytes of a frame of a track the file leaves out, for the room of the index.
    void CountLeftOut(std::size_t bytes)
    {
        if (!started) {
            leftOutBytes += bytes;
        }
    }
    // One frame of track in decoding order. Throws OutputError.
    void WriteFrame(int track, ByteSpan data, std::int64_t decodeTime, std::int64_t presentationTime, bool key);
    // The file's tags (title, artist, ...), taken until the header is written.
    void SetTag(const std::string& key, const std::string& value);
    // Chapters and timed text, written at Finish; a fragmented file holds none.
    void AddChapter(std::int64_t start, const std::string& title);
    void AddSubtitle(std::int64_t start, std::int64_t end, const std::string& text);
    // Writes the rest and the index; the file is put into place with the run's outputs.
    // Throws OutputError.
    void Finish();

    const std::string& Path() const { return path; }
    // Whether the header is written: the file has tracks.
    bool Started() const { return started; }
    // Whether the file is written: started, and not declined at the overwrite question.
    bool Written() const { return Started() && !output.Refused(); }
    // Labels of the tracks left out: started after the header, or never complete (a
    // record that never came).
    const std::vector<std::string>& LateTracks() const { return lateTracks; }
    const std::vector<std::string>& IncompleteTracks() const { return incompleteTracks; }
    std::int64_t Shift() const { return shift; }
    std::uint64_t FramesBeforeConfiguration() const { return framesBeforeConfiguration; }
    // Gaps in PCM or G.711 audio filled with silence.
    std::uint64_t SilencedGaps() const { return silencedGaps; }
    std::uint64_t MovedTimes() const { return muxer ? muxer->MovedTimes() : 0; }
    bool IndexAtFront() const { return muxer && muxer->IndexAtFront(); }
    bool IndexMoved() const { return muxer && muxer->IndexMoved(); }
    // Chapters or subtitles that a fragmented file could not hold.
    bool DroppedText() const { return droppedText; }
    // The labels and codecs of the tracks in the file, in the file's order.
    struct WrittenTrack {
        std::string label;
        Mp4Codec codec;
        int trackId; // Enhanced FLV track id, 0 for legacy tracks and the timed text
    };
    std::vector<WrittenTrack> WrittenTracks() const;

private:
    void SortChapters();
    struct Track {
        Mp4TrackFormat format;
        std::string label;
        int trackId = 0;
        int stream = -1; // the muxer's, once started
        bool leftOut = false;
        bool framed = false; // a frame has come
        // Started after the file's tracks were set, or not ready then: joins once it is
        // (a file with its index at the end).
        bool joining = false;
        // PCM and G.711: a sample's time is its place in the stream. Where packets are
        // missing, silence keeps the samples after the gap at their times.
        bool pcmStarted = false;
        std::int64_t pcmStart = 0;    // µs, of the first sample
        std::uint64_t pcmSamples = 0; // written so far
    };
    struct HeldFrame {
        int track;
        ByteVector data;
        std::int64_t decodeTime;
        std::int64_t presentationTime;
        bool key;
    };
    struct Cue {
        std::int64_t start;
        std::int64_t end;
        std::string text;
    };

    bool ShouldStart() const;
    // A joining track's frame: whether the track is in the file now.
    bool Join(Track& target, ByteSpan data, bool key);
    void Start();
    void StartMuxer();
    // The room to keep for the index in front of the media data.
    std::uint64_t IndexRoom() const;
    void Send(int track, ByteSpan data, std::int64_t decodeTime, std::int64_t presentationTime, bool key);
    void WriteText();
    // Silence for the PCM samples missing before decodeTime.
    void FillPcmGap(Track& track, std::int64_t decodeTime);

    std::string path;
    Mp4Writer::Layout layout;
    std::uint64_t sourceSize;
    OutputFile output;
    std::unique_ptr<Mp4Writer> muxer; // made at the header: the tracks choose the flavour
    std::vector<Track> tracks;
    std::deque<HeldFrame> held;
    std::size_t heldBytes = 0;
    std::uint64_t leftOutBytes = 0; // before the header: of the tracks left out
    bool started = false;
    bool quickTime = false; // the file's flavour, chosen at its start
    std::int64_t shift = 0;
    std::vector<std::pair<std::string, std::string>> tags;
    std::vector<std::pair<std::int64_t, std::string>> chapters;
    std::vector<Cue> cues;
    int textStream = -1;
    std::vector<std::string> lateTracks;
    std::vector<std::string> incompleteTracks;
    std::uint64_t framesBeforeConfiguration = 0;
    std::uint64_t silencedGaps = 0;
    bool droppedText = false;
};

} // namespace Ravik
