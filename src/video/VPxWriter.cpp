/*
 * Puts each non-empty VP8 or VP9 frame into an IVF record stamped with its presentation time. On
 * the way it tries the frames for a picture size until one states it. That size goes to the file
 * only at Finish, which also turns what was counted on the way into warnings.
 */
#include "video/VPxWriter.h"

#include "writer/Messages.h"

#include <algorithm>

namespace Ravik {

VPxWriter::VPxWriter(const std::string& path, Codec codec, std::vector<std::string>& warnings)
    : IVideoWriter(path), file(path, codec == Codec::VP8 ? "VP80" : "VP90"), codec(codec), warnings(warnings)
{
}

void VPxWriter::WriteSequenceStart(ByteSpan record)
{
    (void)record;
}

void VPxWriter::WriteCodedFrame(ByteSpan data, std::int64_t timestamp, std::int32_t compositionTime,
                                int frameType)
{
    (void)frameType;
    if (data.empty()) {
        ++emptyFrames;
        return;
    }
    // Once a size is known it stays: a later key frame of another size does not change it.
    if (!sizeKnown) {
        sizeKnown = codec == Codec::VP8 ? ReadVP8KeyFrameSize(data, size) : ReadVP9KeyFrameSize(data, size);
    }
    // A tag body has at most 24 bits of size.
    file.BeginFrame(static_cast<std::uint32_t>(data.size()), timestamp + compositionTime);
    file.Write(data);
}

void VPxWriter::Finish(URational averageFrameRate)
{
    (void)averageFrameRate;
    // The header holds 16 bits per dimension.
    file.Finish(static_cast<std::uint16_t>(std::min<std::uint32_t>(size.width, 0xFFFF)),
                static_cast<std::uint16_t>(std::min<std::uint32_t>(size.height, 0xFFFF)));
    const char* name = codec == Codec::VP8 ? "VP8" : "VP9";
    if (emptyFrames > 0) {
        warnings.push_back(Messages::EmptyVpxFrames(name, emptyFrames));
    }
    // A stream without frames gets no warning about its size.
    if (!sizeKnown && file.FrameCount() > 0) {
        warnings.push_back(Messages::IvfSizeUnknown(name, "key frame"));
    }
}

} // namespace Ravik
