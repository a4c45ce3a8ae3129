#include "app/EarlierReport.h"

#include "util/JsonReader.h"
#include "util/JsonWriter.h"

#include <boost/filesystem.hpp>

#include <fstream>
#include <sys/stat.h>

namespace fs = boost::filesystem;

namespace Ravik {

namespace {

const std::size_t maxReportSize = 16 << 20;

bool SameFile(const std::string& a, const std::string& b)
{
    boost::system::error_code error;
    return a == b || (fs::equivalent(a, b, error) && !error);
}

} // namespace

EarlierReport EarlierReport::Read(const std::string& reportPath, const Source& source)
{
    EarlierReport earlier;
    struct stat status;
    if (::lstat(reportPath.c_str(), &status) != 0) {
        return earlier;
    }
    earlier.exists = true;
    // A report is a few kilobytes; anything much larger is not one of ours.
    if (!S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) > maxReportSize) {
        return earlier;
    }
    std::ifstream file(reportPath, std::ios::binary);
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
    earlier.sameSource = recordedSource.Text() == JsonWriter::ValidUtf8(source.path)
                         || SameFile(recordedSource.Text(), source.path);
    if (!earlier.sameSource) {
        earlier.otherSource = recordedSource.Text();
        return earlier;
    }
    earlier.done = source.known && report.At("result").Text() == "ok"
                   && report.At("source.size").Text() == std::to_string(source.size)
                   && report.At("source.mtimeNanoseconds").Text() == std::to_string(source.modified);
    return earlier;
}

} // namespace Ravik
