#pragma once

#include "container/Mp4Boxes.h"
#include "container/Mp4SampleList.h"
#include "container/Mp4TrackFormat.h"
#include "util/ByteSpan.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Ravik {

class OutputFile;

// The program's own MP4 writer for a file whose index goes in front of its media data:
//   ftyp | free (room for the index) | mdat (64-bit size) ... samples as they come
// The sample tables are gathered while the samples are written (runs of durations and
// composition offsets, sizes, sync samples, chunks; past a bound they spill to an unnamed
// temporary file), and written at Finish into the room kept in front:
//   ftyp | moov | free (what is left of the room) | mdat
// Where the room is too small, a gap is opened at the start of the file for it (whole
// file-system blocks inserted where the file system can). No heap allocation per sample,
// and the samples go through the OutputFile's buffer: no system call per sample.
//
// Times: the movie counts in microseconds; video in microseconds, audio at its sample rate.
// Each track's samples are stored from its first decoding time on, their composition
// offsets signed (ctts version 1) so that the earliest picture is at media time 0, and an
// edit list puts that picture at its time (an empty edit before it). PCM and G.711 (the
// QuickTime flavour of the file) store each audio frame as a sample, as QuickTime does.
class Mp4Writer {
public:
    enum class Layout { indexAtFront, fragmented };

    // output must outlive the writer. Layout::fragmented: for a source whose end is not
    // known (a pipe, a followed file), the index at the start without samples, then the
    // samples in fragments as they come, each written out when complete (see
    // Mp4WriterFragments.cpp).
    Mp4Writer(OutputFile& output, bool quickTime, Layout layout);
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // Returns the stream's index. A file whose index is written at its end takes a track
    // at any time before Finish (one that starts late); a fragmented one before its first
    // fragment.
    int AddStream(const Mp4TrackFormat& format);
    // Room for the index between the file type and the media data, so that it need not be
    // moved (Layout::indexAtFront only). REQUIRES: before Start.
    void Reserve(std::uint64_t bytes) { reserved = bytes >= 8 ? std::min<std::uint64_t>(bytes, 0xFFFFFFF0u) : 0; }
    // A file-wide tag (title, artist, description, copyright, comment, keywords).
    void SetTag(const std::string& key, const std::string& value) { tags.emplace_back(key, value); }
    // A chapter, until its next one; any time before Finish. The chapter list (chpl) holds
    // the first maxChapters.
    static constexpr std::size_t maxChapters = 255;
    void AddChapter(std::int64_t start, const std::string& title);
    // Writes the file's start (a fragmented file's waits for its first fragment). Throws OutputError.
    void Start();
    // One packet of stream, times in microseconds on the file's clock, each stream's packets
    // in decoding order. duration: its length where known (timed text), else 0: the next
    // packet's decoding time tells it. Decoding times that do not increase are moved up by
    // the track's tick; a presentation time before its decoding time is moved to it (both
    // counted). Throws OutputError.
    void Write(int stream, ByteSpan data, std::int64_t decodeTime, std::int64_t presentationTime,
               std::int64_t duration, bool key);
    // Writes the rest and the index. Throws OutputError.
    void Finish();

    // Packets whose times had to be moved to keep them in order (see Write).
    std::uint64_t MovedTimes() const { return movedTimes; }
    // Whether Finish put the index before the media data; whether it had to open a gap at
    // the start for it (the reserved room was too small).
    bool IndexAtFront() const { return indexAtFront; }
    bool IndexMoved() const { return indexMoved; }

    // The longest run of bytes of one track kept as one chunk.
    static constexpr std::uint64_t chunkLimit = 1024 * 1024;
    // A fragment ends before a key frame of the first video track, or after a second of
    // the first track's audio where there is no video, or at this many bytes.
    static constexpr std::size_t fragmentLimit = 16 * 1024 * 1024;

private:
    struct Run {
        std::uint32_t count;
        std::uint32_t value; // a duration, or a composition offset's bits
    };
    struct ChunkRun {
        std::uint32_t firstChunk; // 1-based
        std::uint32_t samples;
    };
    struct FragmentSample {
        std::int64_t decodeTime;
        std::uint32_t size;
        std::uint32_t offset; // composition, never negative here
        bool key;
    };
    // Times in the track's ticks.
    struct Track {
        Mp4TrackFormat format;
        std::uint32_t timescale = 1000000;
        std::uint32_t pcmFrame = 0; // PCM and G.711: bytes of a sample
        std::uint64_t samples = 0;
        std::uint64_t bytes = 0;
        std::uint32_t largest = 0;
        bool started = false;
        std::int64_t firstDecode = 0;
        std::int64_t lastDecode = 0;
        std::int64_t lastStep = 0;
        std::int64_t lastDuration = 0; // stated with the last sample, 0 when not
        std::int64_t earliest = 0;     // presentation
        std::int64_t latest = 0;
        std::int64_t textEnd = 0; // timed text: where the last cue ends
        std::uint64_t mediaDuration = 0;
        Run duration{0, 0};
        Mp4SampleList<Run> durations;
        // Offsets as stored: presentation minus decoding time, made relative at the end.
        Run offset{0, 0};
        Mp4SampleList<Run> offsets;
        std::int64_t smallestOffset = 0;
        std::int64_t largestOffset = 0;
        Mp4SampleList<std::uint32_t> sizes;
        bool allSync = true;
        Mp4SampleList<std::uint32_t> syncSamples;
        Mp4SampleList<std::uint64_t> chunkOffsets;
        ChunkRun chunkRun{0, 0};
        Mp4SampleList<ChunkRun> chunkRuns;
        std::uint32_t chunkSamples = 0;
        std::uint64_t chunkBytes = 0;
        std::uint64_t chunkEnd = 0;
        // A fragmented file: the samples of the fragment being gathered. The track's media
        // time 0 is the file's time 0, or its first decoding time where that is before 0
        // (an edit then skips to 0).
        std::int64_t decodeBase = 0;
        std::vector<FragmentSample> fragmentSamples;
        ByteVector fragmentData;
    };

    void AddSample(Track& track, ByteSpan data, std::int64_t dts, std::int64_t pts, bool key, std::int64_t duration);
    void WritePcm(Track& track, ByteSpan data, std::int64_t decodeTime);
    // The sample's bytes into the media data, in the track's current chunk or a new one.
    void Place(Track& track, ByteSpan data, bool newChunk);
    static void AddRun(Run& run, Mp4SampleList<Run>& list, std::uint32_t value, std::uint32_t count = 1);
    static void CloseChunk(Track& track);
    void CloseTrack(Track& track);

    // A fragmented file.
    void AddToFragment(Track& track, ByteSpan data, std::int64_t dts, std::int64_t pts, bool key);
    void AddPcmToFragment(Track& track, ByteSpan data, std::uint32_t frames);
    bool EndsFragment(const Track& track, std::int64_t dts, bool key) const;
    void WriteFragment();
    void WriteMovieOnce();
    void BuildFragment(Mp4Boxes& moof, std::uint32_t headerSize) const;

    void WriteFileType();
    // The index with every chunk offset moved by shift; wide: 64-bit chunk offsets.
    void BuildMovie(Mp4Boxes& moov, std::uint64_t shift, bool wide) const;
    void BuildTrack(Mp4Boxes& moov, const Track& track, std::uint32_t trackId, std::uint64_t shift, bool wide) const;
    void BuildSampleTable(Mp4Boxes& moov, const Track& track, std::uint32_t trackId, std::uint64_t shift,
                          bool wide) const;
    void BuildUserData(Mp4Boxes& moov) const;
    // The track's length on the movie's clock (µs), its empty edit included.
    std::uint64_t MovieDuration(const Track& track) const;

    OutputFile& output;
    bool quickTime;
    bool fragmented;
    bool movieWritten = false;
    std::uint32_t fragments = 0;
    std::size_t fragmentBytes = 0;
    std::vector<std::unique_ptr<Track>> tracks;
    std::vector<std::pair<std::string, std::string>> tags;
    struct Chapter {
        std::int64_t start;
        std::string title;
    };
    std::vector<Chapter> chapters;
    std::uint64_t reserved = 0;
    // What the sample tables of all tracks may keep in memory before they spill.
    std::size_t tableBudget = 4 * 1024 * 1024;
    std::uint64_t fileTypeSize = 0;
    std::uint64_t mediaStart = 0; // the mdat box's header
    std::uint64_t movedTimes = 0;
    bool indexAtFront = false;
    bool indexMoved = false;
};

} // namespace Ravik
