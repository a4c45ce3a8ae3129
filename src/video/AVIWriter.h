#pragma once

#include "writer/IVideoWriter.h"
#include "util/ByteVector.h"
#include "util/OutputFile.h"
#include "util/URational.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// Writes a Sorenson H.263 (codec 2) or VP6 (codecs 4 and 5) stream into an AVI 1.0 file:
// a fixed 224-byte header, one "00dc" chunk per frame in a "movi" list, an "idx1" index.
// For VP6 with alpha (codec 5) it owns a second writer for the alpha frames (".alpha.avi").
class AVIWriter : public IVideoWriter {
public:
    // Throws std::logic_error for a codec other than 2, 4, 5, before any file is created. The
    // colour writer of codec 5 writes the alpha file to alphaPath, none when it is empty.
    // warnings must outlive the writer. Throws OutputError.
    AVIWriter(const std::string& path, int codecId, std::vector<std::string>& warnings, bool isAlpha,
              const std::string& alphaPath = std::string());
    ~AVIWriter() override;

    // A frame as its tag holds it; Sorenson H.263 and VP6 have no composition time.
    void WriteCodedFrame(ByteSpan payload, std::uint32_t timestamp, std::int32_t compositionTime,
                         int frameType) override;
    // Appends the index and fills in the header; then finishes the alpha file the same way.
    void Finish(URational rate) override;

    // The size fields Finish writes. AVI 1.0 states every size in 32 bits, so a value past
    // that range is capped at 0xFFFFFFFF instead of wrapping to a small, wrong number.
    struct HeaderSizes {
        std::uint32_t riffSize;      // file size minus 8
        std::uint32_t frameCount;
        std::uint32_t moviListSize;  // "movi" list type plus all frame chunks
        std::uint32_t imageSize;     // width x height x 6
        bool exceedsLimit;           // the file is larger than its RIFF size can state
    };
    static HeaderSizes CalculateHeaderSizes(std::uint64_t frameCount, std::uint64_t moviDataSize,
                                            std::uint32_t width, std::uint32_t height);

private:
    void WriteHeader();
    void WriteIndex();
    void ParseFrameSize(ByteSpan payload);
    // Where this file's frame lies in the payload, cut to the bytes that are there.
    void SelectFrame(ByteSpan payload, std::size_t& start, std::size_t& length) const;

    // Throws std::logic_error unless code has 4 characters.
    void WriteFourCC(const std::string& code);
    void WriteUInt32(std::uint32_t value);
    void WriteUInt16(std::uint16_t value);
    void WriteBytes(const ByteVector& bytes);
    void PatchUInt32(std::streamoff offset, std::uint32_t value);
    void PatchUInt16(std::streamoff offset, std::uint16_t value);
    std::string CodecFourCC() const;

    OutputFile output;
    const int codecId;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Counted in 64 bits: a stream may pass the 4 GiB that the header can state.
    std::uint64_t frameCount = 0;
    std::uint64_t moviDataSize = 0; // bytes after the "movi" list type: 8 plus padded length per frame
    std::uint64_t indexChunkSize = 0;
    std::vector<std::uint32_t> indexEntries; // flags, offset, length per frame
    const bool isAlpha;
    std::unique_ptr<AVIWriter> alphaWriter;
    std::vector<std::string>& warnings;
};

} // namespace Ravik
