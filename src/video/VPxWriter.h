#pragma once

#include "writer/IVideoWriter.h"
#include "video/IVFFile.h"
#include "codec/VPxFrameSize.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Writes a VP8 or VP9 stream (Enhanced FLV "vp08", "vp09") into an IVF file (".ivf",
// FourCC VP80 / VP90): one record per CodedFrames message, at its presentation time;
// the size from the first key frame.
class VPxWriter : public IVideoWriter {
public:
    enum class Codec { VP8, VP9 };

    // Creates or truncates the file. warnings must outlive the writer.
    VPxWriter(const std::string& path, Codec codec, std::vector<std::string>& warnings);

    // The VP codec configuration record is not needed: IVF frames are self-describing.
    void WriteSequenceStart(ByteSpan record) override;
    void WriteCodedFrame(ByteSpan data, std::int64_t timestamp, std::int32_t compositionTime,
                         int frameType) override;
    void Finish(URational averageFrameRate) override;

private:
    IVFFile file;
    const Codec codec;
    std::vector<std::string>& warnings;
    PictureSize size;
    bool sizeKnown = false;
    std::uint64_t emptyFrames = 0;
};

} // namespace Ravik
