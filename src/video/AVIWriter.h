#pragma once

#include "writer/IVideoWriter.h"
#include "util/OutputFile.h"
#include "util/URational.h"
#include "video/AVIIndexChunks.h"
#include "video/AVIIndexEntries.h"
#include "video/RiffChunkWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// Writes a Sorenson H.263 (codec 2), Screen Video (3) or VP6 (4 and 5) stream into an
// AVI file: a fixed header, one "00dc" chunk per frame in a "movi" list, an "idx1" index.
// Where the stream may pass one RIFF's size limit (1 GiB), the header keeps room for the
// OpenDML extension, which such a stream takes: further "AVIX" RIFFs of a "movi" list each, an "ix00" standard
// index at the end of every "movi" list, the "indx" super index over those and the
// "dmlh" count of all frames; "idx1" then covers the first RIFF. Only the index entries
// of the current RIFF are kept (AVIIndexEntries, past heldIndexEntries of them on disk).
// This class lays out the RIFFs and their frames; AVIIndexChunks writes the indexes.
// For VP6 with alpha (codec 5) it owns a second writer for the alpha frames (".alpha.avi").
class AVIWriter : public IVideoWriter {
public:
    static constexpr std::uint64_t defaultRiffLimit = std::uint64_t{1} << 30;
    static constexpr std::size_t defaultHeldIndexEntries = 1 << 20;

    // Throws std::logic_error for a codec other than 2 to 5, before any file is created. The
    // colour writer of codec 5 writes the alpha file to alphaPath, none when it is empty.
    // With openDmlRoom, a new RIFF begins before a frame once the current one holds more
    // than riffLimit bytes; without, the header has the plain layout (AVIHeaderLayout) and
    // the file stays one RIFF: for a stream that cannot pass the limit.
    // warnings must outlive the writer. Throws OutputError.
    AVIWriter(const std::string& path, int codecId, std::vector<std::string>& warnings, bool isAlpha,
              const std::string& alphaPath = std::string(), std::uint64_t riffLimit = defaultRiffLimit,
              std::size_t heldIndexEntries = defaultHeldIndexEntries, bool openDmlRoom = true);
    ~AVIWriter() override;

    // A frame as its tag holds it; Sorenson H.263, Screen Video and VP6 have no composition time.
    void WriteCodedFrame(ByteSpan payload, std::int64_t timestamp, std::int32_t compositionTime,
                         int frameType) override;
    // Appends the last index and fills in the header; then finishes the alpha file the same way.
    void Finish(URational rate) override;
    // The alpha file's path; empty when none is written.
    std::string AlphaPath() const { return alphaWriter ? alphaWriter->outputPath : std::string(); }

private:
    void WriteHeader();
    // Ends the current RIFF: its standard index when the file has more than one RIFF,
    // the end of its "movi" list, and for the first RIFF the "idx1" index.
    void EndRiff(bool moreFollow);
    void StartNextRiff();
    void ParseFrameSize(ByteSpan payload);
    // Where this file's frame lies in the payload, cut to the bytes that are there.
    void SelectFrame(ByteSpan payload, std::size_t& start, std::size_t& length) const;
    std::string CodecFourCC() const;

    OutputFile output;
    RiffChunkWriter out{output};
    const int codecId;
    const std::uint64_t riffLimit;
    const bool openDmlRoom;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Counted in 64 bits, as everything past one RIFF.
    std::uint64_t frameCount = 0;
    std::vector<AVIRiff> riffs;
    AVIIndexEntries indexEntries; // the current RIFF's
    bool sizesCapped = false;
    const bool isAlpha;
    std::unique_ptr<AVIWriter> alphaWriter;
    std::vector<std::string>& warnings;
};

} // namespace Ravik
