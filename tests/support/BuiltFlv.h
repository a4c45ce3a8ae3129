#pragma once

#include <cstdint>
#include <string>

namespace Ravik {
namespace Test {

// FLV files that the tests' own builder makes from ffmpeg-encoded clips (cached in the
// fixture directory), in shapes that other writers of FLV produce. Each writes path and
// returns it; throws when ffmpeg fails.

// The clip of 2 s (50 pictures, 176x144, 25 fps, a key frame every 15) that the tests
// encode for an Enhanced FLV FourCC (avc1 and hvc1 with B-frames, av01, vp09, vp08): made
// once per build tree, as MP4 (VP8: WebM); throws for another FourCC. size: another
// picture size ("96x64"), the rest alike.
std::string EncodedVideoClip(const std::string& fourCC, const std::string& size = "176x144");

// H.264 as Red5 records it: every picture begins with an access unit delimiter, and the
// sequence header comes again before every key frame.
std::string AudFirstAvcFlv(const std::string& path);
// The same recording joined mid-GOP: it begins 14 pictures before a key frame, each with a
// sequence header of its own (as Red5 writes them while a subscriber waits), and ends
// with an end-of-sequence tag.
std::string AudFirstAvcMidGopFlv(const std::string& path);
// H.264 as a Rust FLV muxer writes it: the sequence header and the pictures Annex B (start
// codes), not a configuration record and NAL unit lengths. 25 pictures.
std::string AnnexBHeaderAvcFlv(const std::string& path);
// Codec-12 HEVC whose sequence header holds the VPS, SPS and PPS as Annex B units.
std::string AnnexBHeaderHevcFlv(const std::string& path);
// H.264 of an encoder restarted mid-recording without a new IDR picture: two x264
// intra-refresh encodes of one size, the second without its first (IDR) picture, so
// that frame_num and the picture order count start again at a P picture.
std::string RestartedAvcFlv(const std::string& path);
// H.264 with B-frames and an IDR picture every 10 pictures, whose IDR pictures but the
// first are rewritten as non-IDR I pictures with memory management operation 5: decoded
// the same, and their counts start afresh without an IDR picture. 75 pictures; the
// clip (MP4) that it is made of is clipPath.
std::string OperationFiveAvcFlv(const std::string& path, std::string& clipPath);
// An ffmpeg-made FLV (GeneratedFixture name and arguments) with every tenth audio tag
// from the fifth on left out, as a recording over a bad connection loses them.
std::string DroppedAudioFlv(const std::string& path, const std::string& name, const std::string& arguments);
// Codec-12 HEVC as OBS writes it: the key frames carry their VPS, SPS and PPS in band,
// the same sets as the hvcC.
std::string InBandHevcFlv(const std::string& path);
// H.264 whose NAL-unit packets hold Annex B data (start codes instead of lengths), after
// an ordinary sequence header. 25 pictures.
std::string AnnexBAvcFlv(const std::string& path);
// Enhanced FLV with one video track (avc1, hvc1, av01, vp09, vp08) and one audio track
// (Opus, fLaC, ac-3, ec-3, mp4a) starting audioStart ms after the video, their tags
// interleaved by time.
std::string EnhancedClipFlv(const std::string& path, const std::string& videoFourCC, const std::string& audioFourCC,
                            std::uint32_t audioStart = 0);
// Enhanced FLV with two video tracks: the hvc1 and Opus clip of EnhancedClipFlv as track 0,
// and the avc1 clip as track 1, each of its messages a one-track multitrack message.
std::string TwoVideoTracksFlv(const std::string& path);
// Enhanced FLV video only (avc1, hvc1, av01, vp09, vp08) that changes size: the clip of
// EncodedVideoClip, then from 2.1 s on a new sequence start and the clip at 96x64.
std::string ResizedEnhancedFlv(const std::string& path, const std::string& fourCC);

} // namespace Test
} // namespace Ravik
