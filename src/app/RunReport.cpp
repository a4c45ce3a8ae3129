/*
 * Builds the JSON record of one run and puts it beside the run's outputs. The constructor fixes
 * the report's path and the source's identity, and with a claim also opens the folder whose
 * descriptor ReadEarlier, OthersInSharedFolder and Write then work through. Write looks at what
 * already stands under the report's name before it sends the text of Document through an
 * OutputFile. Document needs no claim and takes a null demuxer, so it also serves a run that has
 * not opened its source.
 */
#include "app/RunReport.h"

#include "app/ClockReport.h"
#include "app/ReportSections.h"
#include "demux/RunFolder.h"
#include "util/OutputFolder.h"
#include "app/Version.h"
#include "demux/FLVDemuxer.h"
#include "util/JsonWriter.h"
#include "util/OutputFile.h"
#include "writer/Messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // The switch has no default, so that a compiler can warn of an enumerator left out; only a
    // value outside the enumeration gets here.
    return "failed";
}

} // namespace

RunReport::RunReport(const std::string& sourcePath, const std::string& outputDirectory, const std::string& stem,
                     bool claim)
    : started(std::chrono::steady_clock::now())
{
    std::vector<std::string> unused;
    // Built only for its names: the report's path and the base path that is claimed below.
    // Whatever it adds to unused is dropped.
    const OutputFiles names(sourcePath, outputDirectory, OverwriteQuery(), unused, stem);
    path = names.PathFor(".report.json");
    const std::string base = names.BasePath();
    const std::string own = OutputFolder::FileName(base);
    // With base "/out/clip" and own "clip", 9 - 4 keeps the first 5 characters, "/out/".
    prefix = base.substr(0, base.size() - own.size());
    source.path = sourcePath;
    struct stat status;
    // When stat fails, the run goes on: Document then gives null for the size, times and inode,
    // and Write has no identity to compare.
    if (::stat(sourcePath.c_str(), &status) == 0) {
        source.known = true;
        source.size = static_cast<std::uint64_t>(status.st_size);
        // Widened to 64 bits before the multiplication, which a 32-bit time would overflow. 2 s
        // and 5 ns give 2000000005.
        source.modified = std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
        source.changed = std::int64_t{status.st_ctim.tv_sec} * 1000000000 + status.st_ctim.tv_nsec;
        source.inode = static_cast<std::uint64_t>(status.st_ino);
        source.device = static_cast<std::uint64_t>(status.st_dev);
    }
    // Without a claim folder stays null. Document tests for that; ReadEarlier,
    // OthersInSharedFolder and Write dereference it.
    if (claim) {
        folder = std::make_shared<RunFolder>(outputDirectory);
        folder->Claim(own, base);
    }
}

RunReport::~RunReport() = default;

RunReport::Earlier RunReport::ReadEarlier() const
{
    return EarlierReport::Read(folder->Descriptor(), OutputFolder::FileName(path), prefix, source);
}

bool RunReport::IsDegraded(const FLVDemuxer& demuxer, Switches switches)
{
    return RunVerdict::IsDegraded(demuxer, switches);
}

bool RunReport::OthersInSharedFolder() const
{
    // In a folder of mode 1777 owned by uid 0, a run as uid 1000 gets true for an entry of uid
    // 1001, and false for one of uid 1000 or 0. A link is judged by its own owner, and a failed
    // look, as when no report exists yet, gives false.
    struct stat directory;
    struct stat entry;
    return ::fstat(folder->Descriptor(), &directory) == 0 && (directory.st_mode & S_ISVTX) != 0
           && (directory.st_mode & S_IWOTH) != 0
           && ::fstatat(folder->Descriptor(), OutputFolder::FileName(path).c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0
           && entry.st_uid != ::geteuid() && entry.st_uid != directory.st_uid;
}

bool RunReport::Write(const FLVDemuxer* demuxer, Switches switches, const End& end) const
{
    const int directory = folder->Descriptor();
    const std::string name = OutputFolder::FileName(path);
    // Like every output, only a regular file (or a link, which is replaced) is replaced, and
    // never the source, nor another user's file in a shared folder.
    struct stat entry;
    if (::fstatat(directory, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        struct stat target;
        // This second look follows links, so a link to the source is caught as well as the source
        // itself. Inode and device are compared together because an inode number is unique only
        // within its device. A dangling link fails here and goes on to be replaced.
        if (source.known && ::fstatat(directory, name.c_str(), &target, 0) == 0
            && static_cast<std::uint64_t>(target.st_ino) == source.inode
            && static_cast<std::uint64_t>(target.st_dev) == source.device) {
            return false;
        }
        if (!S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode)) {
            throw OutputError(OutputError::Action::Write, path,
                              S_ISDIR(entry.st_mode) ? Messages::isADirectory : Messages::notARegularFile);
        }
        if (OthersInSharedFolder()) {
            throw OutputError(OutputError::Action::Write, path, Messages::ownedByAnotherUser);
        }
    }
    // Not one of the run's outputs: written now, running or after a failure alike.
    try {
        OutputFile output;
        output.OpenIn(directory, path);
        const std::string text = Document(demuxer, switches, end);
        output.Write(text.data(), text.size());
        output.Close();
    } catch (const OutputError& error) {
        // Whichever step failed, the caller gets a Write error that names the report, with the
        // first reason kept.
        throw OutputError(OutputError::Action::Write, path, error.reason);
    }
    return true;
}

std::string RunReport::Document(const FLVDemuxer* demuxer, Switches switches, const End& end) const
{
    const int directory = folder ? folder->Descriptor() : -1; // -1: a look that wrote nothing
    const std::string sourcePath = source.path;
    const bool sourceKnown = source.known;
    // Measured anew on each call, so two documents of the same run can differ here and in the rate
    // below.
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
    WritePath(json, sourcePath);
    json.Key("size");
    sourceKnown ? json.Unsigned(source.size) : json.Null();
    json.Key("mtime");
    sourceKnown ? json.String(Iso8601(source.modified)) : json.Null();
    json.Key("mtimeNanoseconds");
    sourceKnown ? json.Integer(source.modified) : json.Null();
    json.Key("ctimeNanoseconds");
    sourceKnown ? json.Integer(source.changed) : json.Null();
    json.Key("inode");
    sourceKnown ? json.Unsigned(source.inode) : json.Null();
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
    // A running record has no exit code yet; the 0 that End starts with would read as success.
    end.result == Result::running ? json.Null() : json.Integer(end.exitCode);
    json.Key("error");
    end.error.empty() ? json.Null() : json.String(end.error);
    json.Key("elapsedSeconds");
    json.Number(elapsed);
    json.Key("megabytesPerSecond");
    // The test also keeps the division from a zero time. 300000000 bytes in 2 s give 150.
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
        WriteTracks(json, *demuxer, end.outputsKept,
                    [directory, this](const std::string& output) {
                        // With no folder held, -1 is given back without a lookup.
                        return directory < 0 ? -1 : FileBytesIn(directory, prefix, output);
                    });
        WriteClock(json, demuxer->Clock());
        WriteWarnings(json, *demuxer);
    } else {
        // A record without a demuxer, such as the one left at the start, still has these keys, so
        // its reader finds them empty or null rather than absent.
        json.Key("tracks");
        json.BeginArray();
        json.EndArray();
        WriteClock(json, ClockHealth());
        json.Key("warnings");
        json.BeginArray();
        json.EndArray();
        json.Key("recovery");
        json.BeginArray();
        json.EndArray();
        json.Key("notReadAsTags");
        json.Null();
    }
    // From here on the demuxer is passed as a pointer, null included, where the branch above had
    // to dereference it.
    WriteContainers(json, demuxer, end.outputsKept,
                    [directory, this](const std::string& output) { return FileBytesIn(directory, prefix, output); });
    WriteCaptions(json, demuxer, end.outputsKept,
                  [directory, this](const std::string& output) { return FileBytesIn(directory, prefix, output); });
    WriteMetadata(json, demuxer);
    WriteScriptDetails(json, demuxer);
    WriteChecksums(json, end.checksumAlgorithm, end.checksumList, end.checksums);
    json.EndObject();
    return json.Text();
}

} // namespace Ravik
