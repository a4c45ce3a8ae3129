#include "demux/RecoveryLog.h"

#include "writer/Messages.h"

namespace Ravik {

void RecoveryLog::Event::Add(std::uint64_t at, std::uint64_t bytes)
{
    if (count++ == 0) {
        offset = at;
        size = bytes;
    }
}

void RecoveryLog::SkippedDamage(std::uint64_t offset, std::uint64_t size) { damage.Add(offset, size); }
void RecoveryLog::MissedFirstTag(std::uint64_t expected, std::uint64_t found) { missedFirstTag.Add(expected, found); }
void RecoveryLog::NoTagFound(std::uint64_t expected) { noTag.Add(expected); }
void RecoveryLog::SkippedFileHeader(std::uint64_t offset) { fileHeaders.Add(offset); }
void RecoveryLog::ContinuedTimeline(std::uint64_t offset) { timelineJoins.Add(offset); }
void RecoveryLog::LoneTimestamp(std::uint64_t offset) { loneTimestamps.Add(offset); }
void RecoveryLog::SourceShrank(std::uint64_t offset) { shrink.Add(offset); }

void RecoveryLog::SkippedOtherFormat(bool audio, std::uint64_t offset)
{
    (audio ? otherAudioFormats : otherVideoCodecs).Add(offset);
}

void RecoveryLog::AppendWarnings(std::vector<std::string>& warnings) const
{
    if (missedFirstTag.count != 0) {
        warnings.push_back(Messages::MissedFirstTag(missedFirstTag.offset, missedFirstTag.size));
    }
    if (noTag.count != 0) {
        warnings.push_back(Messages::NoTagFound(noTag.offset));
    }
    if (damage.count != 0) {
        warnings.push_back(Messages::SkippedDamage(damage.offset, damage.size, damage.count - 1));
    }
    if (fileHeaders.count != 0) {
        warnings.push_back(Messages::SkippedFileHeader(fileHeaders.offset, fileHeaders.count - 1));
    }
    if (timelineJoins.count != 0) {
        warnings.push_back(Messages::ContinuedTimeline(timelineJoins.offset, timelineJoins.count - 1));
    }
    if (loneTimestamps.count != 0) {
        warnings.push_back(Messages::LoneTimestamps(loneTimestamps.count, loneTimestamps.offset));
    }
    if (otherAudioFormats.count != 0) {
        warnings.push_back(Messages::SkippedOtherFormat("audio", "format", otherAudioFormats.count,
                                                        otherAudioFormats.offset));
    }
    if (otherVideoCodecs.count != 0) {
        warnings.push_back(Messages::SkippedOtherFormat("video", "codec", otherVideoCodecs.count,
                                                        otherVideoCodecs.offset));
    }
    if (shrink.count != 0) {
        warnings.push_back(Messages::SourceShrank(shrink.offset));
    }
}

} // namespace Ravik
