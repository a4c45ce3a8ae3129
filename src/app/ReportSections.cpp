/*
 * Writes the parts of the JSON report that tell what the demuxer found and which files came of it.
 * Each writer puts a key and its value into an object that the caller has already opened, and all
 * share the one JsonWriter, so every key must be followed by exactly one value and every begin by
 * its end. A value that is not there is mostly written as null, which keeps the key in place for
 * readers. Sizes of output files come through a callback from the caller, where a negative answer
 * means that there is no such file.
 */
#include "app/ReportSections.h"

#include "demux/FLVDemuxer.h"
#include "flv/FlvFormat.h"
#include "util/JsonWriter.h"
#include "util/PathText.h"
#include "util/Utf8.h"
#include "writer/Messages.h"
#include "writer/WarningCodes.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace Ravik {

using namespace FlvFormat;

namespace {

// Writes an object with path and size, or null when there is no path or no file. An empty path
// never reaches the callback, and a file of 0 bytes still counts as present.
void WriteFile(JsonWriter& json, const std::string& key, const std::string& path,
               const ReportSections::OutputBytes& fileBytes)
{
    json.Key(key);
    const std::int64_t bytes = path.empty() ? -1 : fileBytes(path);
    if (bytes < 0) {
        json.Null();
        return;
    }
    json.BeginObject();
    ReportSections::WritePath(json, path);
    json.Key("bytes");
    json.Integer(bytes);
    json.EndObject();
}

const char* VerdictCode(ClaimCheck::Verdict verdict)
{
    // Without a default label a compiler can point out an enumerator added later; the return after
    // the switch answers for a value outside the enumeration.
    switch (verdict) {
    case ClaimCheck::Verdict::agrees:
        return "agrees";
    case ClaimCheck::Verdict::differs:
        return "differs";
    case ClaimCheck::Verdict::notClaimed:
        return "not_claimed";
    case ClaimCheck::Verdict::notShown:
        return "not_shown";
    }
    return "not_shown";
}

} // namespace

namespace ReportSections {

// The name is looked up relative to the open folder, not by the whole path, so the answer concerns
// that very folder even if its path has since come to mean another. With prefix "out/", the path
// "out/a.srt" looks up "a.srt", while "out/sub/a.srt" gives -1.
std::int64_t FileBytesIn(int folder, const std::string& prefix, const std::string& path)
{
    struct stat status;
    // The order matters: the prefix test proves that the pointer past the prefix lies within path,
    // and status is filled only once fstatat has succeeded. A symbolic link is examined itself
    // instead of its target, so it fails the regular file test.
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()
        || path.find('/', prefix.size()) != std::string::npos
        || ::fstatat(folder, path.c_str() + prefix.size(), &status, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(status.st_mode)) {
        return -1;
    }
    // An empty file gives 0, which callers tell apart from -1.
    return status.st_size;
}

void WritePath(JsonWriter& json, const std::string& path)
{
    json.Key("path");
    if (IsUtf8(path)) {
        json.String(path);
        return;
    }
    json.String(PathText::ToLatin1(path));
    // Written only in this case, so a reader takes a missing key as true.
    json.Key("pathUtf8");
    json.Bool(false);
}

std::string CodecName(bool video, const TrackSummary::Codec& track)
{
    // ReportName takes the row first and the codec last, unlike the order in which callers fill
    // the struct.
    return ReportName(video ? TrackKind::video : TrackKind::audio, track.row, track.enhanced, track.legacyByte,
                      track.codec);
}

std::string Iso8601(std::int64_t nanoseconds)
{
    // Rounded down, so that a time before 1970 keeps a fraction in 0..999999999.
    std::int64_t wholeSeconds = nanoseconds / 1000000000;
    // Division truncates towards zero, so -1 ns gives 0 seconds and a fraction of -1. The step
    // below turns that into second -1 and fraction 999999999, which prints as
    // 1969-12-31T23:59:59.999999999Z.
    std::int64_t fraction = nanoseconds % 1000000000;
    if (fraction < 0) {
        fraction += 1000000000;
        --wholeSeconds;
    }
    const std::time_t seconds = static_cast<std::time_t>(wholeSeconds);
    std::tm parts{};
    // gmtime_r gives UTC, which the closing Z promises, and fills the caller's struct instead of a
    // shared one.
    gmtime_r(&seconds, &parts);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. The fraction is padded to
    // nine digits, as 5 ns must read .000000005 and not .5.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<long long>(fraction));
    return text;
}

void WriteRate(JsonWriter& json, const std::string& key, const URational& rate)
{
    json.Key(key);
    // Must come before the division below, which needs a rate that is determined.
    if (IsUndetermined(rate)) {
        json.Null();
        return;
    }
    json.BeginObject();
    json.Key("numerator");
    json.Unsigned(rate.numerator);
    json.Key("denominator");
    json.Unsigned(rate.denominator);
    json.Key("value");
    // The cast makes this a floating-point division: 30000 over 1001 gives about 29.97, where
    // integers would give 29.
    json.Number(static_cast<double>(rate.numerator) / rate.denominator);
    json.EndObject();
}

// null for video, and for audio whose writer cannot tell how long its packets last.
void WriteAudioGaps(JsonWriter& json, const TrackSummary& track)
{
    json.Key("audioGaps");
    // Null says that gaps could not be measured; a track measured without gaps gets an object with
    // count 0 instead.
    if (track.video || !track.audioGaps.Known()) {
        json.Null();
        return;
    }
    const TrackSummary::AudioGaps& gaps = track.audioGaps;
    json.BeginObject();
    json.Key("count");
    json.Unsigned(gaps.count);
    json.Key("totalMs");
    // Half a millisecond is added so that the total is rounded to the nearest: 1499999 ns gives 1
    // and 1500000 ns gives 2.
    json.Integer((gaps.totalNanoseconds + 500000) / 1000000);
    json.Key("list");
    json.BeginArray();
    for (const TrackSummary::AudioGaps::Gap& gap : gaps.list) {
        json.BeginObject();
        json.Key("atMs");
        json.Integer(gap.atMs);
        json.Key("ms");
        json.Integer(gap.ms);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

void WriteTracks(JsonWriter& json, const FLVDemuxer& demuxer, bool outputsKept, const OutputBytes& fileBytes)
{
    json.Key("tracks");
    json.BeginArray();
    for (const TrackSummary& track : demuxer.TrackSummaries()) {
        json.BeginObject();
        json.Key("kind");
        json.String(track.video ? "video" : "audio");
        json.Key("trackId");
        json.Unsigned(track.id);
        json.Key("codec");
        json.String(CodecName(track.video, {track.enhanced, track.legacyByte, track.codec, track.row}));
        json.Key("enhanced");
        json.Bool(track.enhanced);
        json.Key("supported");
        json.Bool(!track.unsupported);
        // A file at an output path is this run's unless the run removed its outputs.
        const auto written = [outputsKept](const std::string& path) { return outputsKept ? path : std::string(); };
        // When the outputs were removed, written hands over an empty path, and WriteFile writes
        // null without asking for the size of whatever may lie there now.
        WriteFile(json, "output", written(track.outputPath), fileBytes);
        // This key exists only for video of this codec; other tracks do not get it even as null.
        if (track.video && track.codec == vp6Alpha) {
            WriteFile(json, "alphaOutput", written(track.alphaPath), fileBytes);
        }
        WriteFile(json, "timecodes", written(track.timecodePath), fileBytes);
        json.Key("messages");
        json.Unsigned(track.messages);
        json.Key("frames");
        json.Unsigned(track.frames);
        // With no frames the three times are null, since 0 would read as a real time stamp.
        const bool timed = track.frames != 0;
        json.Key("firstTimeMs");
        // Each of these conditionals is a statement that writes one value or the other, so the key
        // before it always gets exactly one.
        timed ? json.Integer(track.firstTime) : json.Null();
        json.Key("lastTimeMs");
        timed ? json.Integer(track.lastTime) : json.Null();
        json.Key("durationMs");
        timed ? json.Integer(track.lastTime - track.firstTime) : json.Null();
        json.Key("segments");
        json.Unsigned(track.segments);
        json.Key("segmentCodecs");
        json.BeginArray();
        for (const TrackSummary::Codec& codec : track.segmentCodecs) {
            json.String(CodecName(track.video, codec));
        }
        json.EndArray();
        json.Key("segmentOutputs");
        json.BeginArray();
        for (const std::string& path : track.laterOutputs) {
            // Unlike the outputs above, a later file that is missing is skipped rather than
            // written as null, so the array can be shorter than segments suggests.
            const std::int64_t bytes = outputsKept ? fileBytes(path) : -1;
            if (bytes >= 0) {
                json.BeginObject();
                WritePath(json, path);
                json.Key("bytes");
                json.Integer(bytes);
                json.EndObject();
            }
        }
        json.EndArray();
        json.Key("joins");
        // A figure of the whole demuxer, repeated in each track.
        json.Unsigned(demuxer.TimelineJoins());
        json.Key("gaps");
        json.Unsigned(track.gaps);
        // This call and the next add their keys to the track's object, so both must come before it
        // is closed.
        WriteAudioGaps(json, track);
        WriteDetails(json, demuxer, track);
        json.EndObject();
    }
    json.EndArray();
}

void WriteWarnings(JsonWriter& json, const FLVDemuxer& demuxer)
{
    // Fetched once and used twice: to complete the warnings that stem from recovery, and to fill
    // the recovery array.
    const std::vector<RecoveryLog::Summary> recovery = demuxer.RecoverySummaries();
    json.Key("warnings");
    json.BeginArray();
    for (const std::string& text : demuxer.warnings) {
        // The text yields a first code, count and degrades flag. A recovery summary with the same
        // text then replaces code and count, while degrades stays as classified.
        WarningKind kind = ClassifyWarning(text);
        const RecoveryLog::Summary* event = nullptr;
        for (const RecoveryLog::Summary& summary : recovery) {
            // Warnings and summaries are tied by their exact text alone, so a change of wording on
            // one side only would lose the offset and leave the classified code and count.
            if (summary.text == text) {
                event = &summary;
                kind.code = summary.code;
                kind.count = summary.count;
            }
        }
        json.BeginObject();
        json.Key("code");
        json.String(kind.code);
        json.Key("text");
        json.String(text);
        json.Key("offset");
        // Only a warning matched to a summary has an offset to give.
        event ? json.Unsigned(event->offset) : json.Null();
        json.Key("count");
        json.Unsigned(kind.count);
        json.Key("degrades");
        json.Bool(kind.degrades);
        json.EndObject();
    }
    json.EndArray();

    json.Key("recovery");
    json.BeginArray();
    // Every summary is listed here, whether or not a warning matched it, and with all the offsets
    // it holds.
    for (const RecoveryLog::Summary& summary : recovery) {
        json.BeginObject();
        json.Key("code");
        json.String(summary.code);
        json.Key("count");
        json.Unsigned(summary.count);
        json.Key("offset");
        json.Unsigned(summary.offset);
        json.Key("bytes");
        json.Unsigned(summary.bytes);
        json.Key("offsets");
        json.BeginArray();
        for (const std::uint64_t offset : summary.offsets) {
            json.Unsigned(offset);
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();

    json.Key("notReadAsTags");
    json.BeginObject();
    json.Key("bytes");
    json.Unsigned(demuxer.BytesNotRead());
    json.Key("firstOffset");
    // The byte count decides, not the offset, because 0 can be a genuine offset.
    demuxer.BytesNotRead() != 0 ? json.Unsigned(demuxer.FirstByteNotRead()) : json.Null();
    json.EndObject();
}

void WriteContainers(JsonWriter& json, const FLVDemuxer* demuxer, bool outputsKept, const OutputBytes& bytes)
{
    json.Key("containers");
    json.BeginArray();
    // A null demuxer gives an empty array, not null. The conditional makes a temporary vector,
    // which the loop keeps alive until it ends.
    for (const ContainerFile& file : demuxer ? demuxer->ContainerFiles() : std::vector<ContainerFile>()) {
        json.BeginObject();
        json.Key("format");
        json.String(file.format);
        WriteFile(json, "file", outputsKept ? file.path : std::string(), bytes);
        json.Key("tracks");
        json.BeginArray();
        for (const ContainerFile::Track& track : file.tracks) {
            json.BeginObject();
            json.Key("kind");
            json.String(track.kind);
            json.Key("trackId");
            json.Integer(track.trackId);
            json.Key("codec");
            json.String(track.codec);
            // The name is optional: without one the key is left out, unlike the null used for a
            // missing file.
            if (!track.name.empty()) {
                json.Key("name");
                json.String(track.name);
            }
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
}

void WriteCaptions(JsonWriter& json, const FLVDemuxer* demuxer, bool outputsKept, const OutputBytes& bytes)
{
    json.Key("captions");
    json.BeginArray();
    // As with the containers, a null demuxer leaves the array empty.
    for (const CaptionSink::Channel& channel :
         demuxer ? demuxer->captionChannels : std::vector<CaptionSink::Channel>()) {
        json.BeginObject();
        json.Key("channel");
        json.String(channel.name);
        json.Key("cues");
        // Only the number of cues is reported, not their text.
        json.Unsigned(channel.cues.size());
        WriteFile(json, "file", outputsKept ? channel.path : std::string(), bytes);
        json.EndObject();
    }
    json.EndArray();
}

void WriteMetadata(JsonWriter& json, const FLVDemuxer* demuxer)
{
    json.Key("metadata");
    // The pointer is tested first, so the flag is not read through a null one.
    if (!demuxer || !demuxer->extractScriptData) {
        json.Null();
        return;
    }
    const MetadataComparison& comparison = demuxer->metadataComparison;
    json.BeginObject();
    json.Key("present");
    json.Bool(comparison.hasMetadata);
    json.Key("offset");
    comparison.hasMetadata ? json.Unsigned(comparison.metadataOffset) : json.Null();
    json.Key("allAgree");
    // Without a metadata tag this is false: having nothing to compare does not count as agreement.
    json.Bool(comparison.hasMetadata && comparison.AllAgree());
    json.Key("looksTruncated");
    json.Bool(comparison.hasMetadata && comparison.LooksTruncated());
    json.Key("claims");
    json.BeginArray();
    for (const ClaimCheck& check : comparison.checks) {
        // The verdict decides which numbers exist: not_claimed has no claimed value and not_shown
        // no observed one, while agrees and differs have both.
        const bool claimed = check.verdict != ClaimCheck::Verdict::notClaimed;
        const bool shown = check.verdict != ClaimCheck::Verdict::notShown;
        json.BeginObject();
        json.Key("field");
        json.String(check.field);
        json.Key("verdict");
        json.String(VerdictCode(check.verdict));
        json.Key("claimed");
        claimed ? json.Number(check.claimed) : json.Null();
        json.Key("observed");
        shown ? json.Number(check.observed) : json.Null();
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

void WriteDetails(JsonWriter& json, const FLVDemuxer& demuxer, const TrackSummary& track)
{
    json.Key("details");
    if (!demuxer.collectDetails) {
        json.Null();
        return;
    }
    // Keeps its initial values when no details match by kind and id, and the object is written all
    // the same.
    TrackDetails details;
    for (const TrackDetails& candidate : demuxer.Details().Tracks()) {
        if (candidate.video == track.video && candidate.id == track.id) {
            details = candidate;
        }
    }
    // Zero means not stated, so a width of 0 is written as null and not as a measured size.
    const auto stated = [&json](std::uint32_t value) { value != 0 ? json.Unsigned(value) : json.Null(); };
    json.BeginObject();
    json.Key("profile");
    details.profile.empty() ? json.Null() : json.String(details.profile);
    json.Key("width");
    stated(details.width);
    json.Key("height");
    stated(details.height);
    json.Key("sampleRate");
    stated(details.sampleRate);
    json.Key("channels");
    stated(details.channels);
    json.Key("medianStepMs");
    // The count is tested first, so that a median is asked for only when there are steps to take
    // it from.
    details.StepCount() != 0 ? json.Integer(details.StepQuantile(0.5)) : json.Null();
    json.Key("variableFrameRate");
    // Null for audio, where false would suggest that the question applied.
    track.video ? json.Bool(details.VariableRate()) : json.Null();
    json.EndObject();
}

void WriteScriptDetails(JsonWriter& json, const FLVDemuxer* demuxer)
{
    json.Key("scriptData");
    // Null means that the run did not look; a run that looked and found nothing writes zeros and
    // an empty key list.
    if (!demuxer || !demuxer->collectDetails) {
        json.Null();
        return;
    }
    const ScriptDetails& script = demuxer->Details().Script();
    json.BeginObject();
    json.Key("metadataTags");
    json.Unsigned(script.metadataTags);
    json.Key("metadataKeys");
    json.BeginArray();
    for (const std::string& key : script.metadataKeys) {
        json.String(key);
    }
    json.EndArray();
    json.Key("cuePoints");
    json.Unsigned(script.cuePoints);
    json.Key("texts");
    json.Unsigned(script.texts);
    json.Key("otherTags");
    // Other tags are given as a count only; their names are not written.
    json.Unsigned(script.others);
    json.EndObject();
}

void WriteChecksums(JsonWriter& json, const std::string& algorithm, const std::string& list,
                    const std::vector<DigestLog::Entry>& files)
{
    json.Key("checksums");
    // An empty algorithm means that no checksums were asked for, so list and files are ignored.
    if (algorithm.empty()) {
        json.Null();
        return;
    }
    json.BeginObject();
    json.Key("algorithm");
    json.String(algorithm);
    json.Key("list");
    // The list's path may be missing while the digests are still given one by one below.
    list.empty() ? json.Null() : json.String(list);
    json.Key("files");
    json.BeginArray();
    for (const DigestLog::Entry& entry : files) {
        json.BeginObject();
        json.Key("path");
        json.String(entry.path);
        json.Key("digest");
        json.String(entry.digest);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

} // namespace ReportSections
} // namespace Ravik
