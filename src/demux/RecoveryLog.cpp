/*
 * Tallies what a reader of the source had to skip or bridge, one Event per kind, and turns the
 * tallies into warnings. The reporting methods only feed an Event; no text is made until Summaries
 * runs, which composes the messages from counts and first offsets. AppendWarnings passes on just
 * the texts, in the same order.
 */
#include "demux/RecoveryLog.h"

#include "writer/Messages.h"

namespace Ravik {

// Only the first call sets offset and size; later ones raise count and totalSize. Add(100, 20)
// then Add(500, 5) leaves offset 100, size 20, totalSize 25 and offsets 100 and 500. At maxOffsets
// entries the list stops growing while count goes on.
void RecoveryLog::Event::Add(std::uint64_t at, std::uint64_t bytes)
{
    if (count++ == 0) {
        offset = at;
        size = bytes;
    }
    totalSize += bytes;
    if (offsets.size() < maxOffsets) {
        offsets.push_back(at);
    }
}

void RecoveryLog::SkippedDamage(std::uint64_t offset, std::uint64_t size) { damage.Add(offset, size); }
void RecoveryLog::MissedFirstTag(std::uint64_t expected, std::uint64_t found) { missedFirstTag.Add(expected, found); }
void RecoveryLog::NoTagFound(std::uint64_t expected) { noTag.Add(expected); }
void RecoveryLog::SkippedFileHeader(std::uint64_t offset) { fileHeaders.Add(offset); }
void RecoveryLog::ContinuedTimeline(std::uint64_t offset) { timelineJoins.Add(offset); }
void RecoveryLog::LoneTimestamp(std::uint64_t offset) { loneTimestamps.Add(offset); }
void RecoveryLog::SourceShrank(std::uint64_t offset) { shrink.Add(offset); }

void RecoveryLog::UnreadRemainder(std::uint64_t offset, std::uint64_t size, const char* why)
{
    remainder.Add(offset, size);
    // The pointer is kept, not the text, so why must stay valid until the last call of Summaries.
    remainderWhy = why;
}

void RecoveryLog::SkippedOtherFormat(bool audio, std::uint64_t offset)
{
    (audio ? otherAudioFormats : otherVideoCodecs).Add(offset);
}

std::vector<RecoveryLog::Summary> RecoveryLog::Summaries() const
{
    std::vector<Summary> summaries;
    const auto add = [&summaries](const char* code, const Event& event, std::string text) {
        // The text is already composed when the count is tested. For a kind that never happened
        // count - 1 wraps round, but that text is dropped here.
        if (event.count != 0) {
            summaries.push_back({code, std::move(text), event.count, event.offset, event.totalSize, event.offsets});
        }
    };
    add("first_tag_missed", missedFirstTag, Messages::MissedFirstTag(missedFirstTag.offset, missedFirstTag.size));
    // This must directly follow the first add: only then does a non-empty list mean that back() is
    // the missed first tag.
    if (!summaries.empty()) { // its size is where the first tag was found: no bytes were skipped
        summaries.back().bytes = 0;
    }
    add("no_tag_found", noTag, Messages::NoTagFound(noTag.offset));
    add("damage_skipped", damage,
        Messages::SkippedDamage(damage.offset, damage.size, damage.count - 1, damage.totalSize));
    add("file_header_skipped", fileHeaders, Messages::SkippedFileHeader(fileHeaders.offset, fileHeaders.count - 1));
    add("timeline_continued", timelineJoins,
        Messages::ContinuedTimeline(timelineJoins.offset, timelineJoins.count - 1));
    add("lone_timestamps", loneTimestamps, Messages::LoneTimestamps(loneTimestamps.count, loneTimestamps.offset));
    add("other_audio_format_skipped", otherAudioFormats,
        Messages::SkippedOtherFormat("audio", "format", otherAudioFormats.count, otherAudioFormats.offset));
    add("other_video_codec_skipped", otherVideoCodecs,
        Messages::SkippedOtherFormat("video", "codec", otherVideoCodecs.count, otherVideoCodecs.offset));
    add("source_shrank", shrink, Messages::SourceShrank(shrink.offset));
    add("unread_remainder", remainder, Messages::UnreadRemainder(remainder.offset, remainder.size, remainderWhy));
    return summaries;
}

void RecoveryLog::AppendWarnings(std::vector<std::string>& warnings) const
{
    for (const Summary& summary : Summaries()) {
        warnings.push_back(summary.text);
    }
}

} // namespace Ravik
