#include "audio/OpusWriter.h"

#include "writer/Messages.h"

#include "codec/OpusHead.h"
#include "codec/OpusPacket.h"
#include "util/ByteOrder.h"


#include <algorithm>
#include <cstring>

namespace Ravik {

namespace {

} // namespace

OpusWriter::OpusWriter(const std::string& path, std::uint32_t serialNumber, std::vector<std::string>& warnings)
    : IAudioWriter(path), output(path), pages(output, serialNumber), warnings(warnings)
{
}

void OpusWriter::WriteSequenceStart(ByteSpan record)
{
    if (record.empty()) {
        return;
    }
    if (!OpusHead::IsValid(record)) {
        ++invalidHeads;
        return;
    }
    if (headersWritten) {
        // A repeat of the header in use is the usual case and changes nothing.
        if (!(head.size() == record.size() && std::equal(head.begin(), head.end(), record.begin()))) {
            lateConfiguration = true;
        }
        return;
    }
    head = record.ToVector();
}

void OpusWriter::WriteChannelConfig(ByteSpan config)
{
    const int channels = OpusHead::ChannelCountOf(config);
    if (channels != 0 && !headersWritten) {
        configuredChannels = channels;
    }
}

void OpusWriter::WritePacket(ByteSpan payload, std::int64_t timestamp)
{
    // The Ogg timing comes from the packets' durations; the timecode file gets the tag's time.
    if (payload.empty()) {
        return;
    }
    if (!headersWritten) {
        WriteHeaders(payload);
    }
    const std::uint32_t duration = OpusPacket::MultistreamDuration(payload, streamCount);
    if (duration == 0) {
        ++unreadablePackets;
        return;
    }
    granulePosition += duration;
    pages.AddPacket(payload, granulePosition);
    if (frameTimes != nullptr) {
        frameTimes->FrameWritten(std::int64_t{timestamp} * 1000000);
    }
}

// The identification header on a page of its own, and the comment header ending the next.
void OpusWriter::WriteHeaders(ByteSpan firstPacket)
{
    if (head.empty()) {
        // TOC bit 2: the first stream is stereo.
        const int channels = configuredChannels != 0 ? configuredChannels
                             : (!firstPacket.empty() && (firstPacket[0] & 4)) ? 2 : 1;
        head = OpusHead::Make(channels);
    }
    streamCount = OpusHead::StreamCount(head);
    pages.AddPacket(head, 0);
    pages.EndPage();
    WriteCommentHeader();
    pages.EndPage();
    headersWritten = true;
}

// Comment header, integers little-endian:
//   0      8  "OpusTags"
//   8      4  vendor string length L
//   12     L  vendor string
//   12 + L 4  number of user comments, 0
void OpusWriter::WriteCommentHeader()
{
    const std::size_t vendorLength = sizeof(vendorString) - 1;
    ByteVector tags(16 + vendorLength, 0);
    std::memcpy(tags.data(), "OpusTags", 8);
    ByteOrder::PutUInt32LE(tags.data() + 8, static_cast<std::uint32_t>(vendorLength));
    std::memcpy(tags.data() + 12, vendorString, vendorLength);
    pages.AddPacket(tags, 0);
}

void OpusWriter::Finish()
{
    if (!headersWritten && (!head.empty() || configuredChannels != 0)) {
        WriteHeaders(ByteSpan());
    }
    pages.Flush(true);
    output.Close();
    if (invalidHeads > 0) {
        warnings.push_back(Messages::InvalidOpusHeads(invalidHeads));
    }
    if (lateConfiguration) {
        warnings.push_back(Messages::lateOpusConfiguration);
    }
    if (unreadablePackets > 0) {
        warnings.push_back(Messages::UnreadableOpusPackets(unreadablePackets));
    }
}

} // namespace Ravik
