/*
 * Turns a stored STREAMINFO and the frames that follow it into a FLAC file. The sequence start is
 * only kept in memory; the first usable packet puts the header out ahead of itself, and later
 * packets are appended unchanged. Finish has to come last: it writes a header that no frame
 * triggered, closes the file and turns the counts of unusable input into warnings.
 */
#include "audio/FLACWriter.h"

#include "writer/Messages.h"

#include "util/ByteOrder.h"


#include <cstring>

namespace Ravik {

namespace {

const std::uint8_t lastBlockFlag = 0x80;
const std::uint8_t streamInfoType = 0;

} // namespace

FLACWriter::FLACWriter(const std::string& path, std::vector<std::string>& warnings)
    : IAudioWriter(path), output(path), warnings(warnings)
{
}

// A sequence start is one of:
//   [ "fLaC" ] STREAMINFO (34 bytes)
//   [ "fLaC" ] block header: last 1 | type 7 = 0 | length 24 = 34 | STREAMINFO [ further blocks ]
ByteSpan FLACWriter::FindStreamInfo(ByteSpan record)
{
    if (record.size() >= 4 && std::memcmp(record.data(), "fLaC", 4) == 0) {
        record = record.Subspan(4);
    }
    // The bare form is recognised by its length alone.
    if (record.size() == streamInfoSize) {
        return record;
    }
    // The mask removes the last-block flag, so 0x00 and 0x80 both pass; blocks after the first are
    // left out.
    if (record.size() >= 4 + streamInfoSize && (record[0] & 0x7F) == streamInfoType
        && ByteOrder::ReadUInt24BE(record.data() + 1) == streamInfoSize) {
        return record.Subspan(4, streamInfoSize);
    }
    return ByteSpan();
}

void FLACWriter::WriteSequenceStart(ByteSpan record)
{
    // An unreadable record leaves streamInfo empty, so a later good one is still accepted.
    if (headerWritten || !streamInfo.empty()) {
        return;
    }
    const ByteSpan found = FindStreamInfo(record);
    if (found.empty()) {
        ++unreadableConfigurations;
        return;
    }
    streamInfo = found.ToVector();
}

void FLACWriter::WritePacket(ByteSpan payload, std::int64_t timestamp)
{
    if (payload.empty()) {
        return;
    }
    if (!headerWritten) {
        if (streamInfo.empty()) {
            ++framesBeforeConfiguration;
            return;
        }
        WriteHeader();
    }
    output.Write(payload);
    // A message holds one FLAC frame, which mkvmerge reads as one packet.
    if (frameTimes != nullptr) {
        // Milliseconds to nanoseconds: 40 becomes 40000000. Dropped frames report no time.
        frameTimes->FrameWritten(std::int64_t{timestamp} * 1000000);
    }
}

// "fLaC" | block header: last-block flag 1 = 1 | type 7 = 0 (STREAMINFO) | length 24 = 34 | STREAMINFO
void FLACWriter::WriteHeader()
{
    // The last-block flag is set whatever the source had, since no other metadata block is
    // written. The length 34 fits the lowest of its three bytes.
    std::uint8_t header[8] = {'f', 'L', 'a', 'C', lastBlockFlag | streamInfoType, 0, 0,
                              static_cast<std::uint8_t>(streamInfoSize)};
    output.Write(header, sizeof header);
    output.Write(streamInfo);
    headerWritten = true;
}

void FLACWriter::Finish()
{
    // A stream without frames still gets its header; without a STREAMINFO the file stays empty.
    if (!headerWritten && !streamInfo.empty()) {
        WriteHeader();
    }
    output.Close();
    if (unreadableConfigurations > 0) {
        warnings.push_back(Messages::flacWithoutStreamInfo);
    }
    if (framesBeforeConfiguration > 0) {
        warnings.push_back(Messages::FlacFramesBeforeStreamInfo(framesBeforeConfiguration));
    }
}

} // namespace Ravik
