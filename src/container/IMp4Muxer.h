#pragma once

#include "container/Mp4TrackFormat.h"
#include "util/ByteSpan.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Ravik {

// What writes an MP4 file's boxes for Mp4File: the program's own writer for a file whose
// index goes to the front (Mp4Writer), libavformat's muxer for a fragmented one (AvMuxer).
// Times are microseconds on the file's clock; each stream's packets come in decoding order.
class IMp4Muxer {
public:
    enum class Layout { indexAtFront, fragmented };

    // The muxer cannot be used, or refuses the file or a track: the reason, for the user.
    class Unavailable : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~IMp4Muxer() = default;

    // REQUIRES: before Start. Returns the stream's index.
    virtual int AddStream(const Mp4TrackFormat& format) = 0;
    // Room for the index between the file type and the media data, so that it need not be
    // moved (Layout::indexAtFront only). REQUIRES: before Start.
    virtual void Reserve(std::uint64_t bytes) = 0;
    // A file-wide tag (title, artist, comment, description, copyright, keywords). REQUIRES: before Start.
    virtual void SetTag(const std::string& key, const std::string& value) = 0;
    // A chapter; any time before Finish.
    virtual void AddChapter(std::int64_t start, std::int64_t end, const std::string& title) = 0;
    // Writes the header. Throws Unavailable or OutputError.
    virtual void Start() = 0;
    // One packet of stream. duration: its length where known (timed text; the last packet
    // of a stream), else 0: the next packet's decoding time tells it. Decoding times that
    // do not increase are moved up by the stream's smallest tick; a presentation time before
    // its decoding time is moved to it (both counted). Throws OutputError.
    virtual void Write(int stream, ByteSpan data, std::int64_t decodeTime, std::int64_t presentationTime,
                       std::int64_t duration, bool key) = 0;
    // Writes the rest and the index (in front for Layout::indexAtFront). Throws OutputError.
    virtual void Finish() = 0;

    // Packets whose times had to be moved to keep them in order (see Write).
    virtual std::uint64_t MovedTimes() const = 0;
    // Whether Finish put the index before the media data; whether it had to move the
    // media data for it (the reserved room was too small).
    virtual bool IndexAtFront() const = 0;
    virtual bool IndexMoved() const = 0;
};

} // namespace Ravik
