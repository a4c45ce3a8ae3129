/*
 * Checks an Ogg Speex file by parsing it into pages, walking them once and then comparing the two
 * header packets field by field. The walk also gathers the audio packets and keeps a running
 * packet count, from which the expected granule positions come. A file that cannot be parsed or
 * has fewer than two pages is reported and returned early, since the later steps index pages 0 and
 * 1; other mismatches are recorded and the walk goes on.
 */
#include "support/SpeexFileCheck.h"

#include "audio/SpeexWriter.h"
#include "support/FlvBuilder.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace Test {

namespace {

// The range must lie within the bytes. Zero bytes are kept in the result, so padding can be
// compared as well.
std::string Text(const ByteVector& bytes, std::size_t offset, std::size_t size)
{
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

void ExpectStreamHeader(const ByteVector& header)
{
    // A failed ASSERT leaves this helper at once, so a short header is not read at the fixed
    // offsets below.
    ASSERT_EQ(header.size(), 80u) << "stream header size";
    EXPECT_EQ(Text(header, 0, 8), "Speex   ") << "identifier";
    // Seven letters and 13 zero bytes fill a 20-byte field, so the next field starts at 8 + 20 =
    // 28.
    EXPECT_EQ(Text(header, 8, 20), std::string("unknown") + std::string(13, '\0')) << "version text";
    EXPECT_EQ(ReadLE32(header, 28), 1u) << "version id";
    EXPECT_EQ(ReadLE32(header, 32), 80u) << "header size";
    EXPECT_EQ(ReadLE32(header, 36), 16000u) << "sample rate";
    EXPECT_EQ(ReadLE32(header, 40), 1u) << "mode";
    EXPECT_EQ(ReadLE32(header, 44), 4u) << "mode bitstream version";
    EXPECT_EQ(ReadLE32(header, 48), 1u) << "channels";
    EXPECT_EQ(ReadLE32(header, 52), 0xFFFFFFFFu) << "bitrate";
    EXPECT_EQ(ReadLE32(header, 56), 320u) << "frame size";
    EXPECT_EQ(ReadLE32(header, 60), 0u) << "variable bitrate";
    EXPECT_EQ(ReadLE32(header, 64), 1u) << "frames per packet";
    EXPECT_EQ(ReadLE32(header, 68), 0u) << "extra headers";
    EXPECT_EQ(ReadLE32(header, 72), 0u) << "reserved 1";
    EXPECT_EQ(ReadLE32(header, 76), 0u) << "reserved 2";
}

void ExpectCommentHeader(const ByteVector& comment)
{
    const std::string vendor = SpeexWriter::vendorString;
    // The 8 extra bytes are two 32-bit numbers: the vendor length before the text and the comment
    // count after it.
    ASSERT_EQ(comment.size(), vendor.size() + 8) << "comment header size";
    EXPECT_EQ(ReadLE32(comment, 0), vendor.size()) << "vendor string length";
    EXPECT_EQ(Text(comment, 4, vendor.size()), vendor) << "vendor string";
    EXPECT_EQ(ReadLE32(comment, 4 + vendor.size()), 0u) << "number of user comments";
}

} // namespace

SpeexFile ReadSpeexFile(const std::string& path, std::uint32_t serialNumber)
{
    SCOPED_TRACE(path);
    SpeexFile file;
    file.bytes = ReadFile(path);
    try {
        file.pages = ParseOggPages(file.bytes);
    } catch (const std::exception& error) {
        // ASSERT macros need a function returning void, so the failure is added by hand and the
        // partly filled result returned.
        ADD_FAILURE() << error.what();
        return file;
    }
    if (file.pages.size() < 2) {
        ADD_FAILURE() << "only " << file.pages.size() << " pages";
        return file;
    }
    const std::size_t headerArea = SpeexWriter::headerAreaSize;
    std::uint64_t frames = 0;
    for (std::size_t i = 0; i < file.pages.size(); ++i) {
        const OggPage& page = file.pages[i];
        SCOPED_TRACE("page " + std::to_string(i) + " at offset " + std::to_string(page.offset));
        EXPECT_EQ(page.version, 0u) << "stream structure version";
        // In a file of exactly two pages the comment page is also the last one and must have type
        // 4.
        const std::uint8_t expectedType = i == 0 ? 2 : (i + 1 == file.pages.size() ? 4 : 0);
        EXPECT_EQ(page.headerType, expectedType) << "header type";
        EXPECT_EQ(page.serialNumber, serialNumber) << "serial number";
        EXPECT_EQ(page.sequenceNumber, i) << "page sequence number";
        EXPECT_EQ(page.storedChecksum, page.computedChecksum) << "checksum";
        EXPECT_GE(page.lacingValues.size(), 1u) << "number of segments";
        EXPECT_EQ(page.packets.size(), page.lacingValues.size()) << "every packet ends on its page";
        if (i < 2) {
            EXPECT_EQ(page.granulePosition, 0u) << "granule position";
            EXPECT_EQ(page.packets.size(), 1u) << "header packets";
            continue;
        }
        if (i == 2) {
            EXPECT_EQ(page.offset, headerArea) << "first audio page offset";
        }
        frames += page.packets.size();
        // The count runs across pages: 50 packets and then 10 more give 16000 and 19200.
        EXPECT_EQ(page.granulePosition, 320 * frames) << "granule position";
        file.audioPackets.insert(file.audioPackets.end(), page.packets.begin(), page.packets.end());
    }
    EXPECT_EQ(file.pages[0].offset, 0u);
    EXPECT_EQ(file.pages[0].size, 108u) << "stream header page size";
    EXPECT_EQ(file.pages[1].offset, 108u);
    EXPECT_EQ(file.pages[1].size, headerArea - 108) << "comment header page size";
    // The packet counts were checked without stopping, so the index needs this guard of its own.
    if (file.pages[0].packets.size() == 1) {
        ExpectStreamHeader(file.pages[0].packets[0]);
    }
    if (file.pages[1].packets.size() == 1) {
        ExpectCommentHeader(file.pages[1].packets[0]);
    }
    return file;
}

} // namespace Test
} // namespace Ravik
