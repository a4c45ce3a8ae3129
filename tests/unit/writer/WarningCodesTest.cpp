/*
 * Builds real warning texts with the message functions and constants, passes each one to
 * ClassifyWarning and compares the code, the degrades flag and the count it returns with a table
 * row. The classifier gets nothing but the finished sentence, so the wording of a message and the
 * way it is recognised have to change together. Each row's result also goes into a set, which
 * shows at the end whether separate messages have stayed apart. The last row covers a text that no
 * message function produces.
 */
#include "writer/Messages.h"
#include "writer/WarningCodes.h"

#include <gtest/gtest.h>

#include <set>

namespace Ravik {
namespace {

// Every warning Messages.h writes has a code of its own, whatever the numbers and names in
// it, and the count the text states.
TEST(WarningCodesTest, EveryMessageHasItsOwnCodeAndCount)
{
    using namespace Messages;
    // A new message needs a row here, since nothing in the test finds messages that the table
    // omits. Arguments with digits in them are useful: a file name such as "12 clip.mp3" shows
    // that a number in a path isn't taken for the count.
    const struct {
        // Holds its own copy, so a row can be filled from a function's result or from a named
        // constant alike.
        std::string text;
        // Depends on the kind of message, not on its arguments, except where the stream kind is
        // part of the code: SkippedOtherFormat gives one code for "audio" and another for "video".
        std::string code;
        // Independent of the count: 12 Annex B pictures give false, while a single damaged HEVC
        // record gives true. The unrecognised text expects true, so an unknown warning counts as
        // degrading.
        bool degrades;
        // How often the thing happened, not just the first number in the text.
        // AnnexBPictures("H.264", 12) expects 12 and not 264, and LoneTimestamps(5, 100) expects
        // 5. Where the number is a size, time, profile or offset, as in UnsupportedAacProfile(5),
        // the count is 1.
        std::uint64_t count;
    } cases[] = {
        {UnsupportedAudio("ADPCM"), "unsupported_audio", true, 1},
        {UnsupportedVideo(UnsupportedFourCC(0x76766331)), "unsupported_video", true, 1},
        {DamagedEnhancedTags(7, "video"), "enhanced_header_damaged", true, 7},
        {ReservedEnhancedTags(1, "audio"), "enhanced_reserved_type", true, 1},
        {Mpeg2TsSequenceStarts(3), "mpeg2ts_sequence_start", true, 3},
        {CodecChangedInTrack(12, "video"), "codec_changed_in_track", true, 12},
        {SkippedSourceFile("/in/12 clip.mp3"), "output_is_source", true, 1},
        {pcmByteOrder, "pcm_byte_order", false, 1},
        {ContainerTimesShifted("/out/12 clip.mkv", 500), "container_times_shifted", false, 1},
        {ContainerTrackLeftOut("/out/12 clip.mkv", "audio track 2"), "container_track_left_out", true, 1},
        {vbrTooLate, "mp3_vbr_too_late", false, 1},
        {Mp3VbrHeaderDelaysAudio(26), "mp3_vbr_header_delays_audio", false, 1},
        {AacFramesBeforeConfiguration(Counted(4, "AAC frame", "AAC frames")), "aac_before_configuration", true, 4},
        {AacFramesTooLong(Counted(2, "AAC frame", "AAC frames"), 8191), "aac_frame_too_long", true, 2},
        {UnsupportedAacProfile(5), "aac_profile_unsupported", true, 1},
        {UnsupportedAacProfileMidStream(29), "aac_profile_changed", true, 1},
        {heAacAsCore, "he_aac_core", false, 1},
        {flacWithoutStreamInfo, "flac_configuration_ignored", true, 1},
        {FlacFramesBeforeStreamInfo(9), "flac_before_streaminfo", true, 9},
        {InvalidOpusHeads(1), "opus_head_invalid", true, 1},
        {InvalidOpusHeads(2), "opus_head_invalid", true, 2},
        {lateOpusConfiguration, "opus_configuration_changed", true, 1},
        {UnreadableOpusPackets(6), "opus_packet_unreadable", true, 6},
        {AnnexBPictures("H.264", 12), "annex_b_pictures", false, 12},
        {AnnexBSequenceHeaders("HEVC", 1), "annex_b_sequence_headers", false, 1},
        {DamagedHevcRecords(1), "hevc_record_cut", true, 1},
        {DamagedHevcFrames(8), "hevc_frame_cut", true, 8},
        {DamagedAv1Records(2), "av1_record_damaged", true, 2},
        {DamagedAv1Units(3), "av1_unit_cut", true, 3},
        {IvfSizeUnknown("VP9", "key frame"), "ivf_size_unknown", false, 1},
        {EmptyVpxFrames("VP8", 5), "vpx_empty_frames", true, 5},
        {AviSizeLimit("/out/2024 clip.avi"), "avi_size_limit", true, 1},
        {WavSizeLimit("/out/clip.wav"), "wav_size_limit", true, 1},
        {SuggestedCropping(8, 4), "vp6_cropping", false, 1},
        {SkippedDamage(1234, 40, 2, 100), "damage_skipped", true, 1},
        {UnreadRemainder(1000, 20, remainderCutTag), "unread_remainder", true, 1},
        {NoStreamFound("audio"), "no_stream_found", true, 1},
        {MissedFirstTag(9, 13), "first_tag_missed", false, 1},
        {NoTagFound(9), "no_tag_found", true, 1},
        {SkippedFileHeader(5000, 0), "file_header_skipped", false, 1},
        {ContinuedTimeline(5000, 1), "timeline_continued", false, 1},
        {SkippedOtherFormat("audio", "format", 11, 900), "other_audio_format_skipped", true, 11},
        {SkippedOtherFormat("video", "codec", 1, 900), "other_video_codec_skipped", true, 1},
        {SourceShrank(4096), "source_shrank", true, 1},
        {SkippedInvalidSpeexPackets(13), "speex_packet_invalid", true, 13},
        {ShortAvcPacketHeaders(2), "avc_packet_header_short", true, 2},
        {DecodedAudio("Nellymoser"), "audio_decoded_to_pcm", false, 1},
        {UndecodableAudioPackets(4), "audio_packets_undecodable", true, 4},
        {NewSegment("audio track 2", 2, "MP3", 1500, 4711, "/out/clip.track2.part2.mp3", false, URational::Undetermined,
                    URational::Undetermined),
         "new_segment", false, 1},
        {PicturesBeforeFirstKey(3, "video"), "pictures_before_first_key", true, 3},
        {PicturesSteppedBack(2, "video"), "pictures_stepped_back", false, 2},
        {ImplausibleCompositionTimes("video"), "composition_times_ignored", false, 1},
        {LoneTimestamps(5, 100), "lone_timestamps", false, 5},
        {Mp4TrackLeftOut("video", "VP6", "/out/clip.mp4"), "mp4_track_left_out", true, 1},
        {Mp4TrackLate("audio track 2", "/out/clip.mp4"), "mp4_track_late", true, 1},
        {Mp4TrackIncomplete("video", "/out/clip.mp4"), "mp4_track_incomplete", true, 1},
        {Mp4FramesBeforeConfiguration(6, "/out/clip.mp4"), "mp4_frames_before_configuration", true, 6},
        {Mp4TimesShifted(40, "/out/clip.mp4"), "mp4_times_shifted", false, 1},
        {Mp4TimesMoved(3, "/out/clip.mp4"), "mp4_times_moved", false, 3},
        {Mp4SilencedGaps(2, "/out/clip.mp4"), "mp4_pcm_gaps_silenced", false, 2},
        {Mp4WithoutText("/out/clip.mp4"), "mp4_text_left_out", false, 1},
        {AudioStampsAgainstSamples("audio", 10, true), "audio_clock_drift", false, 1},
        {ScriptValuesCut(4, 8, 1000), "script_values_cut", true, 4},
        {"A text no message function writes.", "other", true, 1},
    };
    // Collects the codes actually returned, not the expected ones; duplicates collapse, so its
    // size is the number of distinct codes.
    std::set<std::string> codes;
    for (const auto& c : cases) {
        const WarningKind kind = ClassifyWarning(c.text);
        // These checks don't stop the loop on failure, so one run reports every row that is wrong,
        // each with its text.
        EXPECT_EQ(kind.code, c.code) << c.text;
        EXPECT_EQ(kind.degrades, c.degrades) << c.text;
        EXPECT_EQ(kind.count, c.count) << c.text;
        codes.insert(kind.code);
    }
    // Catches two messages given the same code in the table as well, which the comparisons row by
    // row would accept. A row with a new code raises both sides by one; another row for an
    // existing code raises only the right side, so the number subtracted must then grow too.
    EXPECT_EQ(codes.size(), std::size(cases) - 1); // the two Opus texts share a code
}

} // namespace
} // namespace Ravik
