#include "app/RunReport.h"

#include "app/ReportSections.h"
#include "app/Version.h"
#include "demux/FLVDemuxer.h"
#include "util/JsonWriter.h"
#include "util/OutputFile.h"
#include "writer/Messages.h"

#include <boost/filesystem.hpp>

#include <sys/stat.h>

namespace fs = boost::filesystem;

namespace Ravik {

using namespace ReportSections;

namespace {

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
    return EarlierReport::Read(path, {sourcePath, sourceKnown, sourceSize, sourceModified});
}

bool RunReport::IsDegraded(const FLVDemuxer& demuxer, Switches switches)
{
    return RunVerdict::IsDegraded(demuxer, switches);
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
    WriteChecksums(json, end.checksumAlgorithm, end.checksumList, end.checksums);
    json.EndObject();
    return json.Text();
}

} // namespace Ravik
