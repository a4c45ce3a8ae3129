/*
 * Decides what a report from an earlier run proves about the source of this one. Read looks the
 * file up in the output folder, checks its owner, kind and size, then parses it with Wanted
 * choosing the fields to keep. It sets the flags of the result from the weakest to the strongest,
 * exists first and done last, and returns at the first check that fails, so the flags set until
 * then still hold. The source is matched by path or by file, and done also needs the listed
 * outputs to be in place.
 */
#include "app/EarlierReport.h"

#include "util/JsonReader.h"
#include "util/PathText.h"
#include "util/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ravik {

namespace {

// The fields an earlier report is read for.
const char* const keptFields[] = {
    "program.name",
    "schemaVersion",
    "result",
    "source.path",
    "source.pathUtf8",
    "source.size",
    "source.mtimeNanoseconds",
    "source.ctimeNanoseconds",
    "source.inode",
};
// The members of a track that each describe one file; Wanted and OutputsStillThere both go through
// this list, so what is checked is also what was parsed.
const char* const fileKeys[] = {"output", "alphaOutput", "timecodes"};

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

JsonWant Wanted(const std::string& path)
{
    if (path.empty()) {
        return JsonWant::inside; // the document
    }
    for (const char* field : keptFields) {
        if (path == field) {
            return JsonWant::value;
        }
        // A parent of a kept field has to be entered, as "source" for "source.size". The added dot
        // keeps "source.path" from passing for a parent of "source.pathUtf8".
        if (StartsWith(field, path + ".")) {
            return JsonWant::inside;
        }
    }
    if (path == "tracks" || path == "tracks[]") {
        return JsonWant::inside;
    }
    for (const char* key : fileKeys) {
        const std::string file = std::string("tracks[].") + key;
        if (path == file) {
            return JsonWant::inside;
        }
        if (path == file + ".path" || path == file + ".pathUtf8" || path == file + ".bytes") {
            return JsonWant::value;
        }
    }
    if (path == "tracks[].segmentOutputs" || path == "tracks[].segmentOutputs[]") {
        return JsonWant::inside;
    }
    if (path == "tracks[].segmentOutputs[].path" || path == "tracks[].segmentOutputs[].pathUtf8"
        || path == "tracks[].segmentOutputs[].bytes") {
        return JsonWant::value;
    }
    return JsonWant::skip;
}

// A path as the report keeps it: UTF-8 text, or each byte as a Latin-1 character when
// pathUtf8 is false. False when it is neither.
bool PathBytes(const JsonValue& object, std::string& bytes)
{
    const JsonValue& path = object.At("path");
    if (path.type != JsonValue::Type::string) {
        return false;
    }
    const JsonValue& utf8 = object.At("pathUtf8");
    // Only an explicit false selects the Latin-1 form; with anything else the text is taken as it
    // is.
    if (utf8.type == JsonValue::Type::boolean && !utf8.boolean) {
        return PathText::FromLatin1(path.Text(), bytes);
    }
    bytes = path.Text();
    return true;
}

bool SameFile(const std::string& recorded, const EarlierReport::Source& source)
{
    // stat follows symbolic links, so a source recorded under another spelling or through a link
    // still matches. Inode numbers are unique only within one device, hence both are compared.
    struct stat status;
    return source.known && ::stat(recorded.c_str(), &status) == 0 && status.st_ino == source.inode
           && status.st_dev == source.device;
}

// Every file the report lists is in the folder with its recorded size.
bool OutputsStillThere(const JsonValue& report, int folder, const std::string& prefix)
{
    const auto there = [folder, &prefix](const JsonValue& file) {
        std::string path;
        // The path must name a file right in the folder. With prefix "/out/", "/out/a.264" is
        // looked up as "a.264", while "/out/b/a.264" counts as not there.
        if (!PathBytes(file, path) || !StartsWith(path, prefix) || path.find('/', prefix.size()) != std::string::npos
            || file.At("bytes").type != JsonValue::Type::number) {
            return false;
        }
        struct stat status;
        // A symbolic link in place of the output does not count. The size is compared as decimal
        // text, so 1500 bytes match only the digits "1500".
        return ::fstatat(folder, path.substr(prefix.size()).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
               && S_ISREG(status.st_mode) && std::to_string(status.st_size) == file.At("bytes").Text();
    };
    for (const JsonValue& track : report.At("tracks").items) {
        for (const char* key : fileKeys) {
            const JsonValue& file = track.At(key);
            // A track without this file has no members here and is passed over; a listed segment
            // below gets no such exception.
            if (!file.members.empty() && !there(file)) {
                return false;
            }
        }
        for (const JsonValue& file : track.At("segmentOutputs").items) {
            if (!there(file)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

EarlierReport EarlierReport::Read(int folder, const std::string& name, const std::string& prefix, const Source& source)
{
    EarlierReport earlier;
    struct stat status;
    // A link is looked at itself, not its target, so it counts as existing but fails the regular
    // file test below.
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return earlier;
    }
    earlier.exists = true;
    if (status.st_uid != ::geteuid() && status.st_uid != 0) {
        earlier.foreign = true;
        return earlier;
    }
    // A report is a few kilobytes; anything much larger is not one of ours.
    if (!S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) > maxSize) {
        return earlier;
    }
    const int file = OpenRegularAt(folder, name, O_RDONLY, status);
    // The name can come to mean another file between the look and the open, so owner and size are
    // tested again after it.
    if (file < 0 || (status.st_uid != ::geteuid() && status.st_uid != 0)
        || static_cast<std::uint64_t>(status.st_size) > maxSize) {
        if (file >= 0) {
            (void)::close(file);
        }
        return earlier;
    }
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    // One read may return less than was asked for. The loop ends at the full size, at the end of
    // the file or on an error, and the text is then cut to what arrived.
    while (got < text.size()) {
        const ssize_t read = ::read(file, &text[got], text.size() - got);
        if (read <= 0) {
            break;
        }
        got += static_cast<std::size_t>(read);
    }
    (void)::close(file);
    text.resize(got);
    JsonValue report;
    try {
        report = ParseJson(text, Wanted);
    } catch (const JsonSyntaxError&) {
        // Text that does not parse leaves exists set and readable false.
        return earlier;
    }
    std::string recorded;
    if (report.At("program.name").Text() != "tessaravine" || !PathBytes(report.At("source"), recorded)) {
        return earlier;
    }
    earlier.readable = true;
    earlier.sameSource = recorded == source.path || SameFile(recorded, source);
    if (!earlier.sameSource) {
        earlier.otherSource = recorded;
        return earlier;
    }
    const auto field = [&report](const char* key) { return report.At(key).Text(); };
    // The cheap comparisons come first, and the outputs are looked up only when all of them hold.
    // A source that could not be looked at is never done.
    earlier.done = source.known && field("result") == "ok" && field("source.size") == std::to_string(source.size)
                   && field("source.mtimeNanoseconds") == std::to_string(source.modified)
                   && field("source.ctimeNanoseconds") == std::to_string(source.changed)
                   && field("source.inode") == std::to_string(source.inode)
                   && OutputsStillThere(report, folder, prefix);
    return earlier;
}

} // namespace Ravik
