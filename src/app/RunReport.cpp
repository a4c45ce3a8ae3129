#include "app/RunReport.h"

#include "app/Version.h"
#include "demux/FLVDemuxer.h"
#include "flv/FlvFormat.h"
#include "util/JsonReader.h"
#include "util/JsonWriter.h"
#include "util/OutputFile.h"
#include "writer/Messages.h"
#include "writer/WarningCodes.h"

#include <boost/filesystem.hpp>

#include <ctime>
#include <fstream>
#include <sys/stat.h>

namespace fs = boost::filesystem;

namespace Ravik {

using namespace FlvFormat;

namespace {

const std::size_t maxReportSize = 16 << 20;

std::string Iso8601(std::int64_t nanoseconds)
{
    // Rounded down, so that a time before 1970 keeps a fraction in 0..999999999.
    std::int64_t wholeSeconds = nanoseconds / 1000000000;
    std::int64_t fraction = nanoseconds % 1000000000;
    if (fraction < 0) {
        fraction += 1000000000;
        --wholeSeconds;
    }
    const std::time_t seconds = static_cast<std::time_t>(wholeSeconds);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<long long>(fraction));
    return text;
}

// The size of the regular file at path, or -1.
std::int64_t FileBytes(const std::string& path)
{
    struct stat status;
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return -1;
    }
    return status.st_size;
}

void WriteFile(JsonWriter& json, const std::string& key, const std::string& path)
{
    json.Key(key);
    const std::int64_t bytes = FileBytes(path);
    if (bytes < 0) {
        json.Null();
        return;
    }
    json.BeginObject();
    json.Key("path");
    json.String(path);
    json.Key("bytes");
    json.Integer(bytes);
    json.EndObject();
}

void WriteRate(JsonWriter& json, const std::string& key, const URational& rate)
{
    json.Key(key);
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
    json.Number(static_cast<double>(rate.numerator) / rate.denominator);
    json.EndObject();
}

// What the track's packets state of the codec, and how regular the pictures' steps are:
// null where the run did not look (neither --probe nor a report asked for them).
void WriteDetails(JsonWriter& json, const FLVDemuxer& demuxer, const TrackSummary& track)
{
    json.Key("details");
    if (!demuxer.collectDetails) {
        json.Null();
        return;
    }
    TrackDetails details;
    for (const TrackDetails& candidate : demuxer.Details().Tracks()) {
        if (candidate.video == track.video && candidate.id == track.id) {
            details = candidate;
        }
    }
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
    const bool stepped = details.StepCount() != 0;
    json.Key("medianStepMs");
    stepped ? json.Integer(details.StepQuantile(0.5)) : json.Null();
    json.Key("variableFrameRate");
    track.video ? json.Bool(details.VariableRate()) : json.Null();
    json.EndObject();
}

// The script data in a few facts; null where the run did not look.
void WriteScriptDetails(JsonWriter& json, const FLVDemuxer* demuxer)
{
    json.Key("scriptData");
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
    json.Unsigned(script.others);
    json.EndObject();
}

void WriteChecksums(JsonWriter& json, const RunReport::End& end)
{
    json.Key("checksums");
    if (end.checksumAlgorithm.empty()) {
        json.Null();
        return;
    }
    json.BeginObject();
    json.Key("algorithm");
    json.String(end.checksumAlgorithm);
    json.Key("list");
    end.checksumList.empty() ? json.Null() : json.String(end.checksumList);
    json.Key("files");
    json.BeginArray();
    for (const DigestLog::Entry& entry : end.checksums) {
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

void WriteTracks(JsonWriter& json, const FLVDemuxer& demuxer, bool outputsKept)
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
        json.String(CodecName(track.video, {track.enhanced, track.legacyByte, track.codec}));
        json.Key("enhanced");
        json.Bool(track.enhanced);
        json.Key("supported");
        json.Bool(!track.unsupported);
        // A file at an output path is this run's unless the run removed its outputs.
        const auto written = [outputsKept](const std::string& path) { return outputsKept ? path : std::string(); };
        WriteFile(json, "output", written(track.outputPath));
        if (track.video && track.codec == vp6Alpha) {
            WriteFile(json, "alphaOutput", written(track.alphaPath));
        }
        WriteFile(json, "timecodes", written(track.timecodePath));
        json.Key("messages");
        json.Unsigned(track.messages);
        json.Key("frames");
        json.Unsigned(track.frames);
        const bool timed = track.frames != 0;
        json.Key("firstTimeMs");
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
            if (outputsKept && FileBytes(path) >= 0) {
                json.BeginObject();
                json.Key("path");
                json.String(path);
                json.Key("bytes");
                json.Integer(FileBytes(path));
                json.EndObject();
            }
        }
        json.EndArray();
        json.Key("joins");
        json.Unsigned(demuxer.TimelineJoins());
        json.Key("gaps");
        json.Unsigned(track.gaps);
        WriteDetails(json, demuxer, track);
        json.EndObject();
    }
    json.EndArray();
}

void WriteWarnings(JsonWriter& json, const FLVDemuxer& demuxer)
{
    const std::vector<RecoveryLog::Summary> recovery = demuxer.RecoverySummaries();
    json.Key("warnings");
    json.BeginArray();
    for (const std::string& text : demuxer.warnings) {
        WarningKind kind = ClassifyWarning(text);
        const RecoveryLog::Summary* event = nullptr;
        for (const RecoveryLog::Summary& summary : recovery) {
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
}

const char* VerdictCode(ClaimCheck::Verdict verdict)
{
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

// The first onMetaData tag's claims against the tags, with -m; null without.
void WriteMetadata(JsonWriter& json, const FLVDemuxer* demuxer)
{
    json.Key("metadata");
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
    json.Bool(comparison.hasMetadata && comparison.AllAgree());
    json.Key("looksTruncated");
    json.Bool(comparison.hasMetadata && comparison.LooksTruncated());
    json.Key("claims");
    json.BeginArray();
    for (const ClaimCheck& check : comparison.checks) {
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

const char* ResultName(RunReport::Result result)
{
    switch (result) {
    case RunReport::Result::ok:
        return "ok";
    case RunReport::Result::degraded:
        return "degraded";
    case RunReport::Result::failed:
        return "failed";
    case RunReport::Result::stopped:
        return "stopped";
    case RunReport::Result::running:
        return "running";
    }
    return "failed";
}

bool SameFile(const std::string& a, const std::string& b)
{
    boost::system::error_code error;
    return a == b || (fs::equivalent(a, b, error) && !error);
}

} // namespace

// ffprobe's names where it has one, so that the two can be compared.
std::string CodecName(bool video, const TrackSummary::Codec& track)
{
    if (video) {
        switch (track.codec) {
        case sorensonH263:
            return "flv1";
        case screenVideo:
            return "flashsv";
        case vp6:
            return "vp6f";
        case vp6Alpha:
            return "vp6a";
        case screenVideo2:
            return "flashsv2";
        case fourCCAvc:
            return "h264";
        case fourCCHevc:
            return "hevc";
        case fourCCAv1:
            return "av1";
        case fourCCVp9:
            return "vp9";
        case fourCCVp8:
            return "vp8";
        case fourCCVvc:
            return "vvc";
        default:
            break;
        }
    } else {
        switch (track.codec) {
        case linearPcmPlatformEndian:
        case linearPcmLittleEndian:
            return IsSixteenBit(track.legacyByte) ? "pcm_s16le" : "pcm_u8";
        case adpcm:
            return "adpcm_swf";
        case nellymoser16kMono:
        case nellymoser8kMono:
        case nellymoser:
            return "nellymoser";
        case g711ALaw:
            return "pcm_alaw";
        case g711MuLaw:
            return "pcm_mulaw";
        case speex:
            return "speex";
        case fourCCAac:
            return "aac";
        case fourCCMp3:
            return "mp3";
        case fourCCOpus:
            return "opus";
        case fourCCFlac:
            return "flac";
        case fourCCAc3:
            return "ac3";
        case fourCCEac3:
            return "eac3";
        default:
            break;
        }
    }
    if (track.enhanced) {
        return Messages::FourCCText(track.codec);
    }
    return (video ? "codec " : "sound format ") + std::to_string(track.codec);
}

RunReport::RunReport(const std::string& sourcePath, const std::string& outputDirectory, const std::string& stem)
    : sourcePath(sourcePath), started(std::chrono::steady_clock::now())
{
    std::vector<std::string> unused;
    path = OutputFiles(sourcePath, outputDirectory, OverwriteQuery(), unused, stem).PathFor(".report.json");
    struct stat status;
    if (::stat(sourcePath.c_str(), &status) == 0) {
        sourceKnown = true;
        sourceSize = static_cast<std::uint64_t>(status.st_size);
        sourceModified = std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
    }
}

RunReport::Earlier RunReport::ReadEarlier() const
{
    Earlier earlier;
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        return earlier;
    }
    earlier.exists = true;
    // A report is a few kilobytes; anything much larger is not one of ours.
    if (!S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) > maxReportSize) {
        return earlier;
    }
    std::ifstream file(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    file.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (file.bad()) {
        return earlier;
    }
    JsonValue report;
    try {
        report = ParseJson(text);
    } catch (const JsonSyntaxError&) {
        return earlier;
    }
    const JsonValue& recordedSource = report.At("source.path");
    if (recordedSource.type != JsonValue::Type::string) {
        return earlier;
    }
    earlier.readable = true;
    earlier.sameSource =
        recordedSource.Text() == JsonWriter::ValidUtf8(sourcePath) || SameFile(recordedSource.Text(), sourcePath);
    if (!earlier.sameSource) {
        earlier.otherSource = recordedSource.Text();
        return earlier;
    }
    earlier.done = sourceKnown && report.At("result").Text() == "ok"
                   && report.At("source.size").Text() == std::to_string(sourceSize)
                   && report.At("source.mtimeNanoseconds").Text() == std::to_string(sourceModified);
    return earlier;
}

bool RunReport::IsDegraded(const FLVDemuxer& demuxer, Switches switches)
{
    for (const std::string& text : demuxer.warnings) {
        if (ClassifyWarning(text).degrades) {
            return true;
        }
    }
    bool wroteAny = false;
    for (const TrackSummary& track : demuxer.TrackSummaries()) {
        const bool asked = track.video ? switches.video : switches.audio;
        if (asked && track.outputPath.empty()) {
            return true; // not supported, or an overwrite declined
        }
        wroteAny |= !track.outputPath.empty();
    }
    return (switches.audio || switches.video) && !wroteAny;
}

bool RunReport::Write(const FLVDemuxer* demuxer, Switches switches, const End& end) const
{
    if (SameFile(path, sourcePath)) {
        return false;
    }
    // Like every output, only a regular file (or a link, which is replaced) is replaced.
    struct stat entry;
    if (::lstat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode)) {
        throw OutputError(OutputError::Action::Write, path,
                          S_ISDIR(entry.st_mode) ? Messages::isADirectory : Messages::notARegularFile);
    }
    // Not one of the run's outputs: written now, running or after a failure alike.
    OutputFile output(path, OutputFile::Placement::atOnce);
    const std::string text = Document(demuxer, switches, end);
    output.Write(text.data(), text.size());
    output.Close();
    return true;
}

std::string RunReport::Document(const FLVDemuxer* demuxer, Switches switches, const End& end) const
{
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    JsonWriter json;
    json.BeginObject();
    json.Key("schemaVersion");
    json.Integer(schemaVersion);
    json.Key("program");
    json.BeginObject();
    json.Key("name");
    json.String("tessaravine");
    json.Key("version");
    json.String(versionText);
    json.EndObject();

    json.Key("source");
    json.BeginObject();
    json.Key("path");
    json.String(sourcePath);
    json.Key("size");
    sourceKnown ? json.Unsigned(sourceSize) : json.Null();
    json.Key("mtime");
    sourceKnown ? json.String(Iso8601(sourceModified)) : json.Null();
    json.Key("mtimeNanoseconds");
    sourceKnown ? json.Integer(sourceModified) : json.Null();
    json.EndObject();

    json.Key("switches");
    json.BeginObject();
    json.Key("audio");
    json.Bool(switches.audio);
    json.Key("video");
    json.Bool(switches.video);
    json.Key("timecodes");
    json.Bool(switches.timecodes);
    json.EndObject();

    json.Key("result");
    json.String(ResultName(end.result));
    json.Key("exitCode");
    end.result == Result::running ? json.Null() : json.Integer(end.exitCode);
    json.Key("error");
    end.error.empty() ? json.Null() : json.String(end.error);
    json.Key("elapsedSeconds");
    json.Number(elapsed);
    json.Key("megabytesPerSecond");
    if (demuxer && elapsed > 0) {
        json.Number(static_cast<double>(demuxer->SourceSize()) / 1e6 / elapsed);
    } else {
        json.Null();
    }

    json.Key("frameRates");
    json.BeginObject();
    WriteRate(json, "true", demuxer ? demuxer->trueFrameRate : URational::Undetermined);
    WriteRate(json, "average", demuxer ? demuxer->averageFrameRate : URational::Undetermined);
    json.EndObject();

    if (demuxer) {
        WriteTracks(json, *demuxer, end.outputsKept);
        WriteWarnings(json, *demuxer);
    } else {
        json.Key("tracks");
        json.BeginArray();
        json.EndArray();
        json.Key("warnings");
        json.BeginArray();
        json.EndArray();
        json.Key("recovery");
        json.BeginArray();
        json.EndArray();
    }
    WriteMetadata(json, demuxer);
    WriteScriptDetails(json, demuxer);
    WriteChecksums(json, end);
    json.EndObject();
    return json.Text();
}

} // namespace Ravik
