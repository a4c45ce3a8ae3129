/*
 * Names the numbers that tell Matroska elements and track types apart, grouped roughly by the
 * element that contains them. An ID's length shows in its value: 0xA3 takes one byte, 0x4DBB two,
 * 0x2AD7B1 three and 0x1A45DFA3 four, so it is written without leading zero bytes.
 * InsertTimedBlock casts blockGroup and block to a single byte, which works only because both are
 * below 0x100.
 */
#pragma once

#include <cstdint>

namespace Ravik {

// The element IDs this program writes, with their marker bits (as they stand in the file).
namespace MatroskaIds {

constexpr std::uint32_t ebml = 0x1A45DFA3;
constexpr std::uint32_t ebmlVersion = 0x4286;
constexpr std::uint32_t ebmlReadVersion = 0x42F7;
constexpr std::uint32_t ebmlMaxIdLength = 0x42F2;
constexpr std::uint32_t ebmlMaxSizeLength = 0x42F3;
constexpr std::uint32_t docType = 0x4282;
constexpr std::uint32_t docTypeVersion = 0x4287;
constexpr std::uint32_t docTypeReadVersion = 0x4285;
// Fills room that is kept for later: Finish turns one into the Duration, and the space after the
// Tracks lets late entries fit.
constexpr std::uint32_t voidElement = 0xEC;

constexpr std::uint32_t segment = 0x18538067;

constexpr std::uint32_t seekHead = 0x114D9B74;
constexpr std::uint32_t seek = 0x4DBB;
constexpr std::uint32_t seekId = 0x53AB;
constexpr std::uint32_t seekPosition = 0x53AC;

constexpr std::uint32_t info = 0x1549A966;
// Nanoseconds per tick. At 1000000 a tick is 1 ms, and cluster and block times count in these
// ticks.
constexpr std::uint32_t timestampScale = 0x2AD7B1;
constexpr std::uint32_t duration = 0x4489;
constexpr std::uint32_t muxingApp = 0x4D80;
constexpr std::uint32_t writingApp = 0x5741;
constexpr std::uint32_t title = 0x7BA9;

constexpr std::uint32_t tracks = 0x1654AE6B;
constexpr std::uint32_t trackEntry = 0xAE;
constexpr std::uint32_t trackNumber = 0xD7;
constexpr std::uint32_t trackUid = 0x73C5;
constexpr std::uint32_t trackType = 0x83;
constexpr std::uint32_t flagLacing = 0x9C;
constexpr std::uint32_t flagDefault = 0x88;
constexpr std::uint32_t name = 0x536E;
// Takes an ISO 639-2 code, while a BCP 47 tag belongs in languageBcp47.
constexpr std::uint32_t language = 0x22B59C;
constexpr std::uint32_t languageBcp47 = 0x22B59D;
constexpr std::uint32_t codecId = 0x86;
constexpr std::uint32_t codecPrivate = 0x63A2;
// This and seekPreRoll are in nanoseconds whatever the TimestampScale is.
constexpr std::uint32_t codecDelay = 0x56AA;
constexpr std::uint32_t seekPreRoll = 0x56BB;
constexpr std::uint32_t video = 0xE0;
constexpr std::uint32_t pixelWidth = 0xB0;
constexpr std::uint32_t pixelHeight = 0xBA;
constexpr std::uint32_t audio = 0xE1;
constexpr std::uint32_t samplingFrequency = 0xB5;
constexpr std::uint32_t channels = 0x9F;
constexpr std::uint32_t bitDepth = 0x6264;

constexpr std::uint32_t cluster = 0x1F43B675;
constexpr std::uint32_t timestamp = 0xE7;
// Has no place for a duration. A frame that needs one, such as a subtitle, goes into a blockGroup
// that holds a block and a blockDuration.
constexpr std::uint32_t simpleBlock = 0xA3;
constexpr std::uint32_t blockGroup = 0xA0;
constexpr std::uint32_t block = 0xA1;
// InsertTimedBlock writes this ID as a literal 0x9B, so the two must stay equal.
constexpr std::uint32_t blockDuration = 0x9B;

constexpr std::uint32_t cues = 0x1C53BB6B;
constexpr std::uint32_t cuePoint = 0xBB;
constexpr std::uint32_t cueTime = 0xB3;
constexpr std::uint32_t cueTrackPositions = 0xB7;
constexpr std::uint32_t cueTrack = 0xF7;
constexpr std::uint32_t cueClusterPosition = 0xF1;
constexpr std::uint32_t cueRelativePosition = 0xF0;

constexpr std::uint32_t chapters = 0x1043A770;
constexpr std::uint32_t editionEntry = 0x45B9;
constexpr std::uint32_t editionUid = 0x45BC;
constexpr std::uint32_t chapterAtom = 0xB6;
constexpr std::uint32_t chapterUid = 0x73C4;
constexpr std::uint32_t chapterTimeStart = 0x91;
constexpr std::uint32_t chapterDisplay = 0x80;
constexpr std::uint32_t chapString = 0x85;
constexpr std::uint32_t chapLanguage = 0x437C;

constexpr std::uint32_t tags = 0x1254C367;
constexpr std::uint32_t tag = 0x7373;
constexpr std::uint32_t targets = 0x63C0;
constexpr std::uint32_t targetTypeValue = 0x68CA;
constexpr std::uint32_t simpleTag = 0x67C8;
constexpr std::uint32_t tagName = 0x45A3;
constexpr std::uint32_t tagString = 0x4487;

// Track types.
constexpr int videoTrack = 1;
constexpr int audioTrack = 2;
// 17 in decimal; the track types are not consecutive.
constexpr int subtitleTrack = 0x11;

} // namespace MatroskaIds

} // namespace Ravik
