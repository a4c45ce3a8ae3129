/*
 * Builds the texts a run shows: report lines, the overwrite question, refusals of a source, output
 * failures and warnings. Fixed texts are constants, and texts with numbers, names or paths are put
 * together by inline functions from their arguments alone, so there is no state and no order of
 * calls to keep. Reasons such as notARegularFile are fragments for functions such as CannotRead to
 * place in a sentence. Many warnings go through Coded with a code, a flag for degraded output and
 * a count, which SameForOutputs gets back through ClassifyWarning when it merges equal warnings.
 */
#pragma once

// Every text the walk and the writers show their user, in one place. They live beside the writer
// contract, below the writers and the demuxer, because both raise them.

#include "util/OutputError.h"
#include "util/URational.h"
#include "writer/WarningCodes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace Ravik {

// A run that cannot go on because of its input or its environment (a refused source,
// invalid stream data, a missing output directory); what() is the user-visible text.
// Anything else that reaches the front end is a programming error or a library failure.
class InputError : public std::runtime_error {
public:
    // runtime_error keeps its own copy of the text, so a temporary string built by one of the
    // functions below can be passed straight in.
    explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

namespace Messages {

// Report lines.
inline constexpr const char* trueFrameRatePrefix = "True Frame Rate: ";
// NewSegment spells out the words "True Frame Rate: " and "Average Frame Rate: " itself instead of
// using these two constants, so a change of wording has to be made in both places.
inline constexpr const char* averageFrameRatePrefix = "Average Frame Rate: ";
// Where an audio output without a timecode file (.wav, .spx) and the video start, for the
// --sync or -itsoffset of a remux.
inline std::string FirstAudioTime(std::int64_t milliseconds)
{
    return "First audio time: " + std::to_string(milliseconds) + " ms";
}
inline std::string FirstVideoTime(std::int64_t milliseconds)
{
    return "First video time: " + std::to_string(milliseconds) + " ms";
}
// The functions below leave both prefixes out of their texts; whoever prints a text puts the
// prefix in front. The space at the end belongs to the prefix, so nothing has to be added between
// the two.
inline constexpr const char* warningPrefix = "Warning: ";
inline constexpr const char* errorPrefix = "Error: ";
inline constexpr const char* finished = "Finished.";
inline std::string OverwritePrompt(const std::string& path)
{
    // Ends in a space and not in a line break, so that the answer is typed on the same line as the
    // question.
    return "The file " + path + " already exists ; do you want to overwrite it ? [y/n] ";
}

// Source refusals.
inline constexpr const char* notAnFlvFile = "This isn't a FLV file.";
inline constexpr const char* mp4File = "This is a MP4 file. YAMB or MP4Box can be used to extract streams.";
inline constexpr const char* outputExtensionSource = "Please change the extension of this FLV file.";
inline constexpr const char* missingOutputDirectory = "Output directory doesn't exist.";
// The error line, then the directory on a line of its own.
inline std::string MissingOutputDirectory(const std::string& directory)
{
    // The constant has to become a std::string first, because two character pointers cannot be
    // joined with +. The directory gets no full stop after it, so the second line holds the path
    // and nothing else.
    return std::string(missingOutputDirectory) + "\n" + directory;
}
// A source called ".flv" would name its outputs after nothing.
inline constexpr const char* emptySourceStem =
    "The source file's name has nothing before its extension: please rename it.";

// Filesystem errors: the path and the system's reason, as in "Cannot read /in/clip.flv:
// No such file or directory."
inline constexpr const char* notARegularFile = "Not a regular file";
// The source's name led to another file when it was opened than when it was checked.
inline constexpr const char* sourceChangedWhileOpened = "It was replaced while it was being opened";
// Standard input as the source ("-").
inline constexpr const char* standardInputIsATerminal =
    "Standard input is a terminal: pipe the stream in (for example: curl -s URL | tessaravine -a -v --name NAME -).";
// A fragment without a full stop, like the other reasons here: the function that takes it adds the
// ": " before it and the "." after it.
inline constexpr const char* notAPipe = "Not a pipe, a socket or a regular file";
// The reason an existing output ends a run that reads standard input without -o.
inline constexpr const char* noAnswerFromStandardInput =
    "it exists, and standard input holds the stream, so no answer can be asked for (give -o to replace it)";
// The reason must come without its own full stop, since one is added here; a reason that ends in
// one would show two. The same holds for CannotWriteTo, CannotClaim and CannotAccess, which differ
// only in the words at the front.
inline std::string CannotRead(const std::string& path, const std::string& reason)
{
    return "Cannot read " + path + ": " + reason + ".";
}
inline std::string CannotWriteTo(const std::string& directory, const std::string& reason)
{
    return "Cannot write to " + directory + ": " + reason + ".";
}
// The claim that a run writes the outputs of a stem in a folder (RunFolder).
inline std::string OutputsInUse(const std::string& base, const std::string& pid, const std::string& host)
{
    // Either part of the claim's owner may be unknown: an empty pid or host is shown as "?". With
    // pid "812", an empty host and base "clip" the text reads "Another run (process 812 on ?) is
    // writing the outputs named clip.*; this run leaves them alone."
    return "Another run (process " + (pid.empty() ? std::string("?") : pid) + " on " + (host.empty() ? "?" : host)
           + ") is writing the outputs named " + base + ".*; this run leaves them alone.";
}
inline std::string CannotClaim(const std::string& path, const std::string& reason)
{
    return "Cannot create " + path + ": " + reason + ".";
}
inline std::string CannotAccess(const std::string& path, const std::string& reason)
{
    return "Cannot access " + path + ": " + reason + ".";
}

// Output failures: what failed, the file and the system's reason, as in
// "Cannot write /out/clip.avi: No space left on device."
inline std::string OutputFailure(const OutputError& error)
{
    // Set before the switch so that what always points to a text: the Write case uses it as it
    // stands, and so would a value that has no case. With no default label, a compiler that checks
    // switches over enumerations can point out an action added later without its own words.
    const char* what = "Cannot write ";
    switch (error.action) {
    case OutputError::Action::Create:
        what = "Cannot create ";
        break;
    case OutputError::Action::Write:
        break;
    case OutputError::Action::Close:
        what = "Cannot close ";
        break;
    case OutputError::Action::Replace:
        what = "Cannot replace ";
        break;
    }
    // The addition works because error.path is a string, which makes the whole chain a string; the
    // verb's trailing space is part of each literal above.
    return what + error.path + ": " + error.reason + ".";
}
// The reason for an output path that holds a directory (notARegularFile for the others).
inline constexpr const char* isADirectory = "Is a directory";
// The reason for not replacing a file of another user in a folder that everyone may write
// to and only owners may delete from (such as /tmp).
inline constexpr const char* ownedByAnotherUser = "Owned by another user in a shared folder";
inline std::string StandardOutputFailure(const std::string& reason)
{
    return "Cannot write standard output: " + reason + ".";
}

// A run stopped by a signal; signalName is "SIGINT", "SIGTERM" or "SIGHUP".
inline std::string StoppedBySignal(const std::string& signalName)
{
    return "Stopped by " + signalName + "; the output files hold what was read until then.";
}

// A followed file that stayed shorter than an FLV header until it stopped growing.
inline std::string NoHeaderWhileFollowing(unsigned seconds, std::uint64_t bytes)
{
    // The 9 is the size of the FLV file header. bytes is what the file held when the wait ended,
    // so the text makes sense only for 0 to 8; 4 bytes and 30 seconds give "held 4 of its 9 header
    // bytes when it had not grown for 30 s".
    return "No FLV header arrived: the followed file held " + std::to_string(bytes)
           + " of its 9 header bytes when it had not grown for " + std::to_string(seconds) + " s.";
}

// Invalid stream data.
inline constexpr const char* invalidAacSampleRate = "Invalid AAC sample rate index.";
inline constexpr const char* invalidAacChannels = "Invalid AAC channel configuration.";
inline constexpr const char* oggPacketTooLarge = "Packet exceeds maximum size.";

// Warnings.
// "1 thing" or "N things".
inline std::string Counted(std::uint64_t count, const std::string& singular, const std::string& plural)
{
    // Only exactly 1 takes the singular, so a count of 0 reads "0 things". Both forms are inserted
    // whole, which lets callers include the verb that has to agree: "picture was" and "pictures
    // were" give "1 picture was" or "3 pictures were".
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}
inline std::string UnsupportedAudio(const std::string& name)
{
    // The arguments before the text are the warning's code, whether the output is degraded by what
    // happened, and how many things it happened to. A warning about a whole stream counts as 1;
    // one about packets or frames passes their number.
    return Coded("unsupported_audio", true, 1, "Unable to extract audio (" + name + " is unsupported).");
}
// name: "Nellymoser" or "ADPCM".
inline std::string DecodedAudio(const std::string& name)
{
    // The flag is false although the audio changes its form: it is still written, as PCM. name
    // appears twice in the sentence, so it has to read well in both places without an article.
    return Coded("audio_decoded_to_pcm", false, 1, "The " + name + " audio was decoded to 16-bit PCM (.wav): no container that players read carries "
           + name + " as it is.");
}
inline std::string UndecodableAudioPackets(std::uint64_t count)
{
    return Coded("audio_packets_undecodable", true, count, "Skipped " + Counted(count, "audio packet", "audio packets") + " that the decoder refused.");
}
inline std::string UnsupportedVideo(const std::string& name)
{
    return Coded("unsupported_video", true, 1, "Unable to extract video (" + name + " is unsupported).");
}
// --mp4: what the MP4 file could not hold, and where its times differ from the FLV's.
inline std::string Mp4TrackLeftOut(const std::string& track, const std::string& codec, const std::string& path)
{
    // One of three reasons for a track missing from the MP4 file. This one is about the codec,
    // which no change of timing would help, so it alone points to --mkv; Mp4TrackLate and
    // Mp4TrackIncomplete are about a track or its configuration that came too late.
    return Coded("mp4_track_left_out", true, 1, "The " + track + " (" + codec + ") is left out of " + path
                 + ": MP4 cannot carry " + codec + "; --mkv writes it.");
}
inline std::string Mp4TrackLate(const std::string& track, const std::string& path)
{
    return Coded("mp4_track_late", true, 1,
                 "The " + track + " began after the tracks of " + path + " were set, and is left out of it.");
}
inline std::string Mp4TrackIncomplete(const std::string& track, const std::string& path)
{
    return Coded("mp4_track_incomplete", true, 1,
                 "The " + track + " is left out of " + path + ": its configuration came too late, or never.");
}
inline std::string Mp4FramesBeforeConfiguration(std::uint64_t count, const std::string& path)
{
    // The count covers the frames left out of the whole file, not those of one track, which is why
    // the text says "their track's" and names none.
    return Coded("mp4_frames_before_configuration", true, count,
                 "Left " + std::to_string(count) + (count == 1 ? " frame" : " frames") + " out of " + path
                     + " that came before their track's configuration.");
}
inline std::string Mp4TimesShifted(std::int64_t milliseconds, const std::string& path)
{
    // milliseconds is the size of the shift and must be positive, because the minus sign of the
    // earliest time is written here. A shift of 40 gives "starts 40 ms later than in the FLV,
    // whose earliest frame is at -40 ms"; passing -40 would print two minus signs.
    // ContainerTimesShifted follows the same rule.
    return Coded("mp4_times_shifted", false, 1,
                 "Every track of " + path + " starts " + std::to_string(milliseconds)
                     + " ms later than in the FLV, whose earliest frame is at -" + std::to_string(milliseconds) + " ms.");
}
inline std::string Mp4TimesMoved(std::uint64_t count, const std::string& path)
{
    // Not flagged as degrading: the frames are kept, and each one counted here only has a time
    // slightly different from its time in the FLV.
    return Coded("mp4_times_moved", false, count,
                 std::to_string(count) + (count == 1 ? " frame" : " frames") + " of " + path
                     + " moved by a tick of its track's clock, to keep the decoding order.");
}
inline std::string Mp4SilencedGaps(std::uint64_t count, const std::string& path)
{
    // The MP4 counterpart of AudioGaps: there the gaps are missing from the output and the audio
    // ends early, here silence takes their place.
    return Coded("mp4_pcm_gaps_silenced", false, count,
                 "Filled " + std::to_string(count) + (count == 1 ? " gap" : " gaps") + " of the PCM audio in " + path
                     + " with silence, so that the samples after them keep their times.");
}
inline std::string Mp4WithoutText(const std::string& path)
{
    return Coded("mp4_text_left_out", false, 1,
                 path + " is written as it is read, so it holds no chapters or subtitles: they are complete only "
                        "at the end (-m writes them to their own files).");
}
// A FourCC as the console shows it: printable ASCII as it is, other bytes as \xNN.
inline std::string FourCCText(std::uint32_t fourCC)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // Goes from the highest byte to the lowest, since a FourCC holds its first character in the
    // highest byte: 0x61766331 gives 'a', 'v', 'c', '1' in this order and so "avc1".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char c = static_cast<unsigned char>(fourCC >> shift);
        // The backslash is escaped although it can be printed, so that a backslash in the result
        // can only begin an escape. Without that, four printed characters such as \x00 could not
        // be told from one zero byte. Control bytes have to be escaped because a terminal would
        // act on them.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            // c is unsigned, so c >> 4 and c & 15 both lie between 0 and 15 and stay inside hex.
            // The byte 0x0A becomes \x0a, with two lower-case digits in every case.
            text += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        }
    }
    return text;
}
inline std::string UnsupportedFourCC(std::uint32_t fourCC)
{
    // Yields a name, not a sentence, in a form that fits the name argument of UnsupportedAudio and
    // UnsupportedVideo: "Unable to extract video (FourCC 'abcd' is unsupported)."
    return "FourCC '" + FourCCText(fourCC) + "'";
}
// kind: "video" or "audio".
inline std::string DamagedEnhancedTags(std::uint64_t count, const std::string& kind)
{
    // kind stands in front of the noun, so only "tag" changes with the count: "1 video tag" but "2
    // video tags".
    return Coded("enhanced_header_damaged", true, count, "Skipped " + std::to_string(count) + " " + kind + (count == 1 ? " tag" : " tags")
           + " whose Enhanced FLV header is cut short or inconsistent.");
}
inline std::string ReservedEnhancedTags(std::uint64_t count, const std::string& kind)
{
    return Coded("enhanced_reserved_type", true, count, "Skipped " + std::to_string(count) + " " + kind + (count == 1 ? " tag" : " tags")
           + " with a reserved packet or multitrack type.");
}
inline std::string ShortAvcPacketHeaders(std::uint64_t count)
{
    return Coded("avc_packet_header_short", true, count, "Skipped " + std::to_string(count) + (count == 1 ? " video tag" : " video tags")
           + " whose H.264 or HEVC packet header is cut short.");
}
inline std::string Mpeg2TsSequenceStarts(std::uint64_t count)
{
    return Coded("mpeg2ts_sequence_start", true, count, "Ignored " + Counted(count, "MPEG-2 TS sequence start message", "MPEG-2 TS sequence start messages")
           + " in the video.");
}
inline std::string CodecChangedInTrack(std::uint64_t count, const std::string& kind)
{
    // The messages counted here were dropped, not written to a new file; a change of codec that
    // does start a new file is told by NewSegment.
    return Coded("codec_changed_in_track", true, count, "Skipped " + std::to_string(count) + " " + kind + (count == 1 ? " message" : " messages")
           + " whose codec differs from the first of their track.");
}
inline std::string SkippedTracksWithoutDescriptors(std::uint64_t count)
{
    return "Skipped " + Counted(count, "track", "tracks")
           + ": no more files could be open at once (see ulimit -n).";
}
// track: "video", "audio track 2"; codec: "HEVC"; time in ms; path: empty when not written.
inline std::string NewSegment(const std::string& track, unsigned number, const std::string& codec,
                              std::int64_t time, std::uint64_t offset, const std::string& path, bool video,
                              const URational& trueRate, const URational& averageRate)
{
    // Rounds milliseconds to tenths of a second, with halves going away from zero. Integer
    // division cuts toward zero, so 50 is added to a positive time and taken from a negative one:
    // 1249 gives 12, 1250 gives 13 and -1250 gives -13.
    const std::int64_t tenths = (time >= 0 ? time + 50 : time - 50) / 100;
    std::string text = "Segment " + std::to_string(number) + " of the " + track + " (" + codec + ") from "
                       + std::to_string(tenths / 10) + "." + std::to_string(tenths < 0 ? -tenths % 10 : tenths % 10)
                       + " s, at offset " + std::to_string(offset);
    text += path.empty() ? std::string(", is not written") : ", is in " + path;
    // The two rates apply to video only, so for an audio segment whatever was passed in them is
    // ignored. An undetermined rate is left out instead of being printed as a number.
    if (video && !IsUndetermined(trueRate)) {
        text += ": True Frame Rate: " + RationalToString(trueRate);
    }
    if (video && !IsUndetermined(averageRate)) {
        // The separator depends on whether the true rate was written before: ", " continues after
        // it, while ": " opens the list when the average rate stands alone.
        text += std::string(IsUndetermined(trueRate) ? ": " : ", ") + "Average Frame Rate: " + RationalToString(averageRate);
    }
    // The full stop is added only here, because either a path or a rate can come last.
    return Coded("new_segment", false, 1, text + ".");
}
// Matroska files (--mkv).
inline std::string ContainerTimesShifted(const std::string& path, std::int64_t milliseconds)
{
    return Coded("container_times_shifted", false, 1, "Every track of " + path + " starts " + std::to_string(milliseconds)
                 + " ms later than in the source: its earliest time, -" + std::to_string(milliseconds)
                 + " ms, would be before 0.");
}
// track: "video", "audio track 2".
inline std::string ContainerTrackLeftOut(const std::string& path, const std::string& track)
{
    // For a track that starts after the Matroska file's track list was written. Such a track can
    // still be taken while room is left in that list, so the warning names both conditions.
    return Coded("container_track_left_out", true, 1, "The " + track + " is not in " + path
                 + ": it began after the file's track list was written, and there was no room left in it.");
}
// stream: "video", "video track 2".
inline std::string PicturesBeforeFirstKey(std::uint64_t count, const std::string& stream)
{
    // The plain stream name "video" is left out as there is nothing to tell apart: "Skipped 3
    // pictures before the first key frame". Other names are inserted: "Skipped 3 pictures of the
    // video track 2 before the first key frame". The comparison is exact, so the name has to be
    // spelled as the tracks spell it.
    return Coded("pictures_before_first_key", true, count, "Skipped " + Counted(count, "picture", "pictures") + (stream == "video" ? "" : " of the " + stream)
           + " before the first key frame: no decoder can show them.");
}
inline std::string PicturesSteppedBack(std::uint64_t count, const std::string& stream)
{
    // Flagged as not degrading, since the pictures themselves are kept and only their times in the
    // timecode file change.
    return Coded("pictures_stepped_back", false, count, Counted(count, "picture", "pictures") + " of the " + stream + (count == 1 ? " was" : " were")
           + " stamped before the picture ahead and took that picture's time: a timecode file must not go back.");
}
inline std::string ImplausibleCompositionTimes(const std::string& stream)
{
    return Coded("composition_times_ignored", false, 1, "Ignored the composition times of the " + stream
           + ": they never move the pictures forward while the decoding times do; the timecode file has the "
             "decoding times.");
}
// The outputs whose overwrite prompt standard input never answered, in prompt order.
inline std::string UnansweredPrompts(const std::vector<std::string>& paths)
{
    std::string names;
    for (const std::string& path : paths) {
        // The separator goes in front of every path but the first, so the list has none at its
        // end: "a.avi, a.wav".
        names += (names.empty() ? "" : ", ") + path;
    }
    // Written for at least one path. The words before the list follow its length: one path gives
    // "left as it was: ", two or more "left as they were: ".
    return "Standard input ended before an answer to the overwrite question; left as "
           + std::string(paths.size() == 1 ? "it was: " : "they were: ") + names + ".";
}
inline std::string SkippedSourceFile(const std::string& path)
{
    return Coded("output_is_source", true, 1, "Skipped " + path + " because it would replace the source file.");
}
inline constexpr const char* pcmByteOrder = "PCM byte order unspecified, assuming little endian.";
inline constexpr const char* vbrTooLate = "Detected VBR too late, cannot add VBR header.";
// lateMs: how far the silence of the VBR header frame reaches past the first frame's time.
inline std::string Mp3VbrHeaderDelaysAudio(std::int64_t lateMs)
{
    // The text always says "late", so lateMs has to be a positive delay. The flag is false because
    // the audio is all there; only its start after a remux is affected.
    return Coded("mp3_vbr_header_delays_audio", false, 1,
                 "The VBR header frame in front of the .mp3 decodes as a frame of silence, which mkvmerge keeps, "
                 "and the audio starts too early for the .audio.txt to time that frame before it: after the "
                 "two-step remux, players that play the audio back to back play it "
                     + std::to_string(lateMs) + " ms late; --mkv keeps its times.");
}
// count is already the text "1 AAC frame" / "N AAC frames".
inline std::string AacFramesBeforeConfiguration(const std::string& count)
{
    // The text arrives with its number and noun already joined, so LeadingNumber takes the count
    // for Coded from the front of it. A caller must therefore keep the number first: "3 AAC
    // frames", not "about 3 AAC frames".
    return Coded("aac_before_configuration", true, LeadingNumber(count), "Skipped " + count + " that came before the stream's configuration.");
}
inline std::string AacFramesTooLong(const std::string& count, std::size_t maxLength)
{
    // The limit printed is the one the caller passes. An ADTS header has 13 bits for the frame's
    // length, header included, so no frame of such a stream can be longer than 8191 bytes.
    return Coded("aac_frame_too_long", true, LeadingNumber(count), "Skipped " + count + " longer than an ADTS header can describe (" + std::to_string(maxLength)
           + " bytes at most).");
}
inline std::string UnsupportedAacProfile(int objectType)
{
    // For a profile found unsupported when the stream starts, so that nothing of it is written.
    // UnsupportedAacProfileMidStream has its own code because there the audio before the change is
    // kept.
    return Coded("aac_profile_unsupported", true, 1, "Unsupported AAC profile (audio object type " + std::to_string(objectType)
           + "): the audio stream is not extracted.");
}
inline std::string UnsupportedAacProfileMidStream(int objectType)
{
    return Coded("aac_profile_changed", true, 1, "Unsupported AAC profile (audio object type " + std::to_string(objectType)
           + ") in mid-stream: the audio after it is not extracted.");
}
inline constexpr const char* heAacAsCore =
    "HE-AAC audio is written as ADTS with its core object type and sampling rate; "
    "players that know implicit SBR/PS signalling play it at the full rate.";
inline constexpr const char* flacWithoutStreamInfo = "Ignored a FLAC configuration that holds no STREAMINFO block.";
inline std::string FlacFramesBeforeStreamInfo(std::uint64_t count)
{
    return Coded("flac_before_streaminfo", true, count, "Skipped " + Counted(count, "FLAC frame", "FLAC frames") + " that came before the stream's STREAMINFO.");
}
inline std::string InvalidOpusHeads(std::uint64_t count)
{
    // Both ends of the sentence are written out in full because more than the noun changes: "that
    // is not a valid OpusHead" becomes "that are not valid OpusHeads".
    return Coded("opus_head_invalid", true, count, "Ignored " + std::to_string(count)
           + (count == 1 ? " Opus configuration that is not a valid OpusHead."
                         : " Opus configurations that are not valid OpusHeads."));
}
inline constexpr const char* lateOpusConfiguration =
    "The Opus configuration changed after the stream's headers were written; the first one is kept.";
inline std::string UnreadableOpusPackets(std::uint64_t count)
{
    return Coded("opus_packet_unreadable", true, count, "Skipped " + Counted(count, "Opus packet", "Opus packets") + " whose duration could not be read.");
}
inline std::string DamagedHevcRecords(std::uint64_t count)
{
    // Counted opens the sentence and brings its verb along: "1 HEVC configuration record was cut
    // short" or "2 HEVC configuration records were cut short".
    return Coded("hevc_record_cut", true, count, Counted(count, "HEVC configuration record was", "HEVC configuration records were")
           + " cut short; the parameter sets before the cut were written.");
}
// codec: "H.264" or "HEVC".
inline std::string AnnexBPictures(const std::string& codec, std::uint64_t count)
{
    // The codec's name goes into both forms handed to Counted, since it stands between the number
    // and the noun: "2 H.264 pictures were stored with start codes". Not flagged as degrading,
    // because the units are still copied.
    return Coded("annex_b_pictures", false, count,
                 Counted(count, codec + " picture was", codec + " pictures were")
                     + " stored with start codes instead of NAL unit lengths; their units were copied as they are.");
}
// codec: "H.264" or "HEVC".
inline std::string PictureOrderDiffers(const std::string& codec, std::uint64_t count, std::int64_t largestShiftMs)
{
    // count is the number of pictures affected, while largestShiftMs is the worst single shift
    // among them, not a sum. The times are wrong only after a remux that goes by the stream's
    // order, so the flag is false.
    return Coded("picture_order_differs", false, count,
                 "The " + codec + " stream's own picture order disagrees with the FLV's composition times for "
                     + Counted(count, "picture", "pictures")
                     + ": a remuxer that takes the timecode file's times in the stream's order moves them by up to "
                     + std::to_string(largestShiftMs) + " ms; --mkv keeps the FLV's times.");
}
// track: "audio", "audio track 2"; extension: ".wav" or ".spx", which have no times of their own.
inline std::string AudioGaps(std::uint64_t count, std::int64_t totalMs, const std::string& track,
                             const std::string& extension)
{
    // Coded gets the number of gaps; their total length appears only in the text. Two gaps of 300
    // and 200 ms are given as count 2 and totalMs 500: "has 2 gaps (500 ms in all)".
    return Coded("audio_gaps", false, count,
                 "The " + track + " has " + Counted(count, "gap", "gaps") + " (" + std::to_string(totalMs)
                     + " ms in all) that its " + extension
                     + " cannot hold: it plays on without them and ends early; --mkv keeps them, and the report "
                       "lists them (audioGaps).");
}
inline std::string AnnexBSequenceHeaders(const std::string& codec, std::uint64_t count)
{
    return Coded("annex_b_sequence_headers", false, count,
                 Counted(count, codec + " sequence header was", codec + " sequence headers were")
                     + " stored with start codes instead of a configuration record; their units were copied as "
                       "they are.");
}
// The clock's verdict: the audio's stamps against its sample count.
inline std::string AudioStampsAgainstSamples(const std::string& track, long percent, bool slow)
{
    // percent is the size of the difference without a sign; slow alone chooses the direction. 3
    // with slow set gives "run 3 % slow against its sample count".
    return Coded("audio_clock_drift", false, 1,
                 "The timestamps of the " + track + " run " + std::to_string(percent) + " % " + (slow ? "slow" : "fast")
                     + " against its sample count: rewritten by a server?");
}
inline std::string DamagedHevcFrames(std::uint64_t count)
{
    return Coded("hevc_frame_cut", true, count, Counted(count, "HEVC frame was", "HEVC frames were")
           + " cut short; each was written up to its last complete NAL unit.");
}
inline std::string DamagedAv1Records(std::uint64_t count)
{
    return Coded("av1_record_damaged", true, count, Counted(count, "AV1 configuration record was", "AV1 configuration records were")
           + " cut short or malformed and ignored.");
}
inline std::string DamagedAv1Units(std::uint64_t count)
{
    return Coded("av1_unit_cut", true, count, Counted(count, "AV1 temporal unit was", "AV1 temporal units were")
           + " cut short; each was written up to its last complete OBU.");
}
// codec: "AV1", "VP8", "VP9"; what: "sequence header", "key frame".
inline std::string SegmentLimit(const std::string& track, unsigned segments, std::uint64_t refused)
{
    // segments is the number the track had reached, and refused is how many later changes started
    // no new one. The warning's count is refused, so it grows with what was turned away and not
    // with the limit.
    return Coded("segment_limit", true, refused,
                 "The " + track + " reached " + std::to_string(segments)
                     + " segments: " + Counted(refused, "later change", "later changes")
                     + " of its codec or picture size started none (packets of another codec were left out, a new "
                       "picture size stays in the last part).");
}
// The same warning of several outputs (tracks, segments), once: its kind stays the
// warning's. firstTrack: the first output's track, "" when not known.
inline std::string SameForOutputs(const std::string& text, std::uint64_t outputs, const std::string& firstTrack)
{
    // Read before anything is appended, so that the merged warning keeps the code and the flag of
    // the single one. kind is a local that outlives the Coded call, which keeps the pointer from
    // c_str() valid during it.
    const WarningKind kind = ClassifyWarning(text);
    // The texts merged are equal, so each output had the same count and multiplying gives the sum:
    // a warning about 3 frames raised by 4 outputs counts 12. outputs must therefore include the
    // first one. The sentence itself still names the 3 frames of a single output.
    return Coded(kind.code.c_str(), kind.degrades, kind.count * outputs,
                 text + " The same for " + std::to_string(outputs) + " outputs"
                     + (firstTrack.empty() ? std::string() : ", the first of the " + firstTrack) + ".");
}
inline std::string IvfSizeUnknown(const std::string& codec, const std::string& what)
{
    // what completes the phrase after the codec, as in "No AV1 sequence header stated the picture
    // size". Not flagged as degrading: the frames are written, and only the size fields of the IVF
    // header stay 0.
    return Coded("ivf_size_unknown", false, 1, "No " + codec + " " + what + " stated the picture size; the IVF header gives 0x0.");
}
inline std::string EmptyVpxFrames(const std::string& codec, std::uint64_t count)
{
    // The full stop is part of both endings because the noun closes the sentence.
    return Coded("vpx_empty_frames", true, count, "Skipped " + std::to_string(count) + " empty " + codec + (count == 1 ? " frame." : " frames."));
}
inline std::string AviSizeLimit(const std::string& path)
{
    return Coded("avi_size_limit", true, 1, path + " exceeds what the AVI indexes can describe (256 RIFFs of about 1 GiB); the sizes and index offsets "
                  "of its last RIFF past 4 GiB are capped.");
}
inline std::string WavSizeLimit(const std::string& path)
{
    // The file goes on past the limit; it is the sizes in its header that stop there, so a reader
    // that trusts them misses the samples after it.
    return Coded("wav_size_limit", true, 1, path + " exceeds the WAV size limit of 2 GiB; its header sizes cover only the samples up to that limit.");
}
inline std::string SuggestedCropping(int right, int bottom)
{
    // Only a hint for whoever plays or converts the file, hence not flagged: the pixels named here
    // are still in the pictures.
    return Coded("vp6_cropping", false, 1, "Suggested cropping: " + std::to_string(right) + " pixels from right, " + std::to_string(bottom)
           + " pixels from bottom.");
}

// Recovery from damaged, joined or shrinking sources: one warning per kind of event.
// total: the bytes of every region.
inline std::string SkippedDamage(std::uint64_t offset, std::uint64_t size, std::uint64_t more, std::uint64_t total)
{
    // Tells of the first damaged region in full, by its own offset and size; any others are only
    // added up in the sentence below.
    std::string text = "Skipped " + Counted(size, "damaged byte", "damaged bytes") + " at offset "
                       + std::to_string(offset) + " and read on from the next intact tag.";
    // more counts the regions after the first, while total includes the first. Regions of 20, 30
    // and 20 bytes give size 20, more 2 and total 70: "2 more damaged regions were skipped (70
    // bytes in all)."
    if (more != 0) {
        text += " " + Counted(more, "more damaged region was", "more damaged regions were") + " skipped ("
                + Counted(total, "byte", "bytes") + " in all).";
    }
    // The count stays 1 however many regions there were, as the warning stands for the whole kind
    // of event; the numbers of regions and bytes are found in the text only.
    return Coded("damage_skipped", true, 1, text);
}
inline std::string MissedFirstTag(std::uint64_t expected, std::uint64_t found)
{
    // Reading could still begin at the offset found, so the flag is false. NoTagFound covers the
    // case where the search after the header brought nothing, and is flagged.
    return Coded("first_tag_missed", false, 1, "The file header says the first tag starts at offset " + std::to_string(expected)
           + ", but it starts at offset " + std::to_string(found) + "; read from there.");
}
inline std::string NoTagFound(std::uint64_t expected)
{
    return Coded("no_tag_found", true, 1, "The file header says the first tag starts at offset " + std::to_string(expected)
           + ", but the file ends before a tag there, and no tag was found after the header: nothing was read.");
}
inline std::string SkippedFileHeader(std::uint64_t offset, std::uint64_t more)
{
    std::string text = "Skipped another FLV file header at offset " + std::to_string(offset)
                       + ": recordings joined together are read as one.";
    // more leaves out the header already named above, so 0 means there was a single one and the
    // sentence is dropped.
    if (more != 0) {
        text += " " + Counted(more, "more was", "more were") + " skipped.";
    }
    return Coded("file_header_skipped", false, 1, text);
}
inline std::string ContinuedTimeline(std::uint64_t offset, std::uint64_t more)
{
    std::string text = "A new recording begins at offset " + std::to_string(offset)
                       + " (its timestamps jump by more than a second); every stream continues the timeline "
                         "one frame after where it stopped.";
    if (more != 0) {
        // "more" is part of both forms, as the first occurrence is told above: joins at three
        // places pass more as 2 and read "This happened 2 more times."
        text += " This happened " + Counted(more, "more time", "more times") + ".";
    }
    return Coded("timeline_continued", false, 1, text);
}
inline std::string LoneTimestamps(std::uint64_t count, std::uint64_t offset)
{
    // "had" is the same for one tag and for many, so it stands outside the forms given to Counted.
    return Coded("lone_timestamps", false, count, Counted(count, "tag", "tags") + " had"
           + " a timestamp far from both neighbours' and took the time of the tag before, the first at offset "
           + std::to_string(offset) + ".");
}
inline std::string SkippedOtherFormat(const std::string& kind, const std::string& field, std::uint64_t count,
                                      std::uint64_t offset)
{
    // The code depends on field alone: exactly "format" gives the audio code, and every other text
    // gives the video one. kind only goes into the sentence, so the two arguments have to be
    // chosen to match.
    return Coded((field == "format" ? "other_audio_format_skipped" : "other_video_codec_skipped"), true, count, "Skipped " + Counted(count, kind + " tag", kind + " tags") + " whose " + field
           + " differs from the stream's first, the first at offset " + std::to_string(offset) + ".");
}
// Why the bytes after the last tag read were not read as tags.
inline constexpr const char* remainderCutTag = "the tag there runs past the end of the source";
// These endings complete UnreadRemainder's sentence after ": ", so they begin in lower case and
// have no full stop. "them" and "they" refer to the bytes named at its start.
inline constexpr const char* remainderNoTag = "no intact tag was found in them";
inline constexpr const char* remainderTooShort = "they are too few for a tag";
inline std::string UnreadRemainder(std::uint64_t offset, std::uint64_t size, const char* why)
{
    // why is added to a string and so must not be null; the three remainder constants are meant
    // for it. With 5 bytes from offset 900 and remainderTooShort it reads "The last 5 bytes of the
    // source, from offset 900, were not read as tags: they are too few for a tag."
    return Coded("unread_remainder", true, 1,
                 "The last " + Counted(size, "byte", "bytes") + " of the source, from offset " + std::to_string(offset)
                     + ", were not read as tags: " + why + ".");
}
// kinds: "audio", "video" or "audio or video", as asked for.
inline std::string NoStreamFound(const std::string& kinds)
{
    return Coded("no_stream_found", true, 1,
                 "The source holds no " + kinds + " tag that could be read: nothing was extracted.");
}
inline std::string SourceShrank(std::uint64_t offset)
{
    // offset is where the data really ended. What was read before it is kept, but the flag is set
    // because the rest of the expected file was never seen.
    return Coded("source_shrank", true, 1, "The source file ended at offset " + std::to_string(offset)
           + ", before the size it had when reading began; reading stopped there.");
}
inline std::string SkippedInvalidSpeexPackets(std::uint64_t count)
{
    return Coded("speex_packet_invalid", true, count, "Skipped " + Counted(count, "invalid Speex packet", "invalid Speex packets") + ".");
}

// Script data (-m): one warning per kind of unreadable tag, with the first offset.
inline std::string UnreadableScriptTags(std::uint64_t count, const std::string& why, std::uint64_t offset)
{
    // why goes into parentheses in the middle of the sentence; the three scriptTags constants
    // below are worded for that place. offset belongs to the first such tag, while count covers
    // all of them, whichever reason each one had.
    return "Stopped reading " + Counted(count, "script-data tag", "script-data tags") + " early (" + why
           + "), the first at offset " + std::to_string(offset) + "; the .meta.json file keeps what was read before.";
}
inline constexpr const char* scriptTagsCut = "the tag ends inside a value";
inline constexpr const char* scriptTagsTooDeep = "values nested more than 16 deep";
inline constexpr const char* scriptTagsUnknownMarker = "a type marker AMF0 cannot step over";
inline std::string ScriptValuesCut(std::uint64_t count, std::uint64_t growth, std::uint64_t offset)
{
    // growth is the factor of the limit, not a size in bytes: 8 would read "would take more than 8
    // times the tag's size". The tags were readable here, unlike those of UnreadableScriptTags; it
    // is the writing of their values that was cut off.
    return Coded("script_values_cut", true, count,
                 "Wrote the values of " + Counted(count, "script-data tag", "script-data tags")
                     + " to the .meta.json file only in part (the rest would take more than " + std::to_string(growth)
                     + " times the tag's size), the first at offset " + std::to_string(offset) + ".");
}
inline std::string ExtraXmpPackets(std::uint64_t count)
{
    // count is the number of packets after the first, so the one kept in the .xmp file must not be
    // included.
    return "The .xmp file holds the first XMP packet; " + Counted(count, "later one is", "later ones are")
           + " only in the .meta.json file.";
}

} // namespace Messages
} // namespace Ravik
