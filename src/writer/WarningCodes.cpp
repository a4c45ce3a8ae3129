#include "writer/WarningCodes.h"

#include "writer/Messages.h"

#include <cctype>

namespace Ravik {

namespace {

enum class Count { one, firstNumber };

struct Entry {
    const char* code;
    const char* words; // a part of the text that only this kind writes
    bool degrades;
    Count count;
};

// Codes are part of the report's format: never rename one. The first entry whose words a
// text holds gives its code: a kind whose words contain another's comes before it.
const Entry entries[] = {
    {"unsupported_audio", "Unable to extract audio (", true, Count::one},
    {"unsupported_video", "Unable to extract video (", true, Count::one},
    {"enhanced_header_damaged", " whose Enhanced FLV header is cut short or inconsistent.", true, Count::firstNumber},
    {"enhanced_reserved_type", " with a reserved packet or multitrack type.", true, Count::firstNumber},
    {"mpeg2ts_sequence_start", " MPEG-2 TS sequence start message", true, Count::firstNumber},
    {"codec_changed_in_track", " whose codec differs from the first of their track.", true, Count::firstNumber},
    {"output_is_source", " because it would replace the source file.", true, Count::one},
    {"pcm_byte_order", Messages::pcmByteOrder, false, Count::one},
    {"mp3_vbr_too_late", Messages::vbrTooLate, false, Count::one},
    {"aac_before_configuration", " that came before the stream's configuration.", true, Count::firstNumber},
    {"aac_frame_too_long", " longer than an ADTS header can describe (", true, Count::firstNumber},
    {"aac_profile_unsupported", "): the audio stream is not extracted.", true, Count::one},
    {"aac_profile_changed", ") in mid-stream: the audio after it is not extracted.", true, Count::one},
    {"he_aac_core", Messages::heAacAsCore, false, Count::one},
    {"flac_configuration_ignored", Messages::flacWithoutStreamInfo, true, Count::one},
    {"flac_before_streaminfo", " that came before the stream's STREAMINFO.", true, Count::firstNumber},
    {"opus_head_invalid", " valid OpusHead", true, Count::firstNumber},
    {"opus_configuration_changed", Messages::lateOpusConfiguration, true, Count::one},
    {"opus_packet_unreadable", " whose duration could not be read.", true, Count::firstNumber},
    {"hevc_record_cut", " HEVC configuration record", true, Count::firstNumber},
    {"hevc_frame_cut", " cut short; each was written up to its last complete NAL unit.", true, Count::firstNumber},
    {"av1_record_damaged", " AV1 configuration record", true, Count::firstNumber},
    {"av1_unit_cut", " cut short; each was written up to its last complete OBU.", true, Count::firstNumber},
    {"ivf_size_unknown", " stated the picture size; the IVF header gives 0x0.", false, Count::one},
    {"vpx_empty_frames", " empty VP", true, Count::firstNumber},
    {"avi_size_limit", " exceeds what the AVI indexes can describe (", true, Count::one},
    {"wav_size_limit", " exceeds the WAV size limit of 2 GiB;", true, Count::one},
    {"vp6_cropping", "Suggested cropping: ", false, Count::one},
    {"damage_skipped", " and read on from the next intact tag.", true, Count::one},
    {"no_tag_found", ", and no tag was found after the header: nothing was read.", true, Count::one},
    {"first_tag_missed", "The file header says the first tag starts at offset ", false, Count::one},
    {"file_header_skipped", "Skipped another FLV file header at offset ", false, Count::one},
    {"timeline_continued", "A new recording begins at offset ", false, Count::one},
    {"other_audio_format_skipped", " whose format differs from the stream's first, the first at offset ", true,
     Count::firstNumber},
    {"other_video_codec_skipped", " whose codec differs from the stream's first, the first at offset ", true,
     Count::firstNumber},
    {"source_shrank", "The source file ended at offset ", true, Count::one},
    {"speex_packet_invalid", " invalid Speex packet", true, Count::firstNumber},
    {"avc_packet_header_short", " whose H.264 or HEVC packet header is cut short.", true, Count::firstNumber},
    {"audio_decoded_to_pcm", " audio was decoded to 16-bit PCM (.wav): ", false, Count::one},
    {"audio_packets_undecodable", " that the decoder refused.", true, Count::firstNumber},
    {"new_segment", " s, at offset ", false, Count::one},
    {"pictures_before_first_key", " before the first key frame: no decoder can show them.", true, Count::firstNumber},
    {"pictures_stepped_back", " stamped before the picture ahead and took that picture's time", false,
     Count::firstNumber},
    {"audio_clock_drift", " against its sample count: rewritten by a server?", false, Count::one},
    {"composition_times_ignored", "Ignored the composition times of the ", false, Count::one},
    {"lone_timestamps", " a timestamp far from both neighbours' and took the time of the tag before", false,
     Count::firstNumber},
};

std::uint64_t FirstNumber(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && !std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    std::uint64_t value = 0;
    bool any = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        any = true;
    }
    return any ? value : 1;
}

} // namespace

WarningKind ClassifyWarning(const std::string& text)
{
    for (const Entry& entry : entries) {
        if (text.find(entry.words) != std::string::npos) {
            return {entry.code, entry.degrades, entry.count == Count::firstNumber ? FirstNumber(text) : 1};
        }
    }
    return {"other", true, 1};
}

} // namespace Ravik
