#pragma once

#include "writer/IAudioWriter.h"
#include "util/ByteVector.h"
#include "util/OutputFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Writes an Enhanced FLV FLAC stream as a native FLAC file: "fLaC", the STREAMINFO
// block as the only and last metadata block, then the frames as they come.
class FLACWriter : public IAudioWriter {
public:
    static constexpr std::size_t streamInfoSize = 34;

    // warnings: the demuxer's list, which outlives the writer.
    FLACWriter(const std::string& path, std::vector<std::string>& warnings);
    // Frames before the STREAMINFO are dropped: a FLAC file cannot start without it.
    void WritePacket(ByteSpan payload, std::int64_t timestamp) override;
    // The STREAMINFO, bare or behind its metadata block header, either after "fLaC" or not.
    // Only the first one is used: the header is written before the first frame.
    void WriteSequenceStart(ByteSpan record) override;
    void Finish() override;

    // The STREAMINFO body in a sequence start, or an empty span when there is none.
    static ByteSpan FindStreamInfo(ByteSpan record);

private:
    void WriteHeader();

    OutputFile output;
    std::vector<std::string>& warnings;
    ByteVector streamInfo;
    bool headerWritten = false;
    std::uint64_t framesBeforeConfiguration = 0;
    std::uint64_t unreadableConfigurations = 0;
};

} // namespace Ravik
