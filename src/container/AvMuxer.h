#pragma once

#include "container/IMp4Muxer.h"
#include "util/ByteSpan.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Ravik {

class OutputFile;

// libavformat's MP4 muxer (QuickTime flavour where a track needs it) writing into an
// OutputFile. Times are microseconds on the file's clock; each stream's packets come in
// decoding order. For a file the index goes to the front once the last packet is in:
// the bytes written so far move up by the index's size (whole file-system blocks inserted
// where the file system can, no byte copied), else it is fragmented from the start. The
// library's types stay in AvMuxer.cpp.
class AvMuxer : public IMp4Muxer {
public:
    // Why libavformat cannot be used (the library or function missing), "" when it can.
    static std::string Missing();

    // output must outlive the muxer. Throws Unavailable.
    AvMuxer(OutputFile& output, bool quickTime, Layout layout);
    ~AvMuxer() override;
    AvMuxer(const AvMuxer&) = delete;
    AvMuxer& operator=(const AvMuxer&) = delete;

    // REQUIRES: before Start. Returns the stream's index.
    int AddStream(const Mp4TrackFormat& format) override;
    // Room for the index between the file type and the media data, so that it need not be
    // moved (Layout::indexAtFront only). REQUIRES: before Start.
    void Reserve(std::uint64_t bytes) override;
    // A file-wide tag (title, artist, comment, ...). REQUIRES: before Start.
    void SetTag(const std::string& key, const std::string& value) override;
    // A chapter; any time before Finish.
    void AddChapter(std::int64_t start, std::int64_t end, const std::string& title) override;
    // Writes the header. Throws Unavailable (libavformat's reason) or OutputError.
    void Start() override;
    // One packet of stream. duration: its length where known (timed text; the last packet
    // of a stream), else 0: the next packet's decoding time tells it. Decoding times that
    // do not increase are moved up by the stream's smallest tick; a presentation time before
    // its decoding time is moved to it (both counted). Throws OutputError.
    void Write(int stream, ByteSpan data, std::int64_t decodeTime, std::int64_t presentationTime,
               std::int64_t duration, bool key) override;
    // Writes the index and moves it to the front (Layout::indexAtFront). Throws OutputError.
    void Finish() override;

    // Packets whose times had to be moved to keep them in order (see Write).
    std::uint64_t MovedTimes() const override;
    // Whether Finish put the index before the media data; whether it had to move the
    // media data for it (the reserved room was too small).
    bool IndexAtFront() const override;
    bool IndexMoved() const override;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace Ravik
