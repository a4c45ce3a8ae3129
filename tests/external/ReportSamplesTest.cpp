// The report of every real sample against ffprobe: codec, frames, first and last times
// of each stream, the outputs' sizes, and the report's JSON Schema.
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace Ravik {
namespace {

using namespace Ravik::Test;
using boost::property_tree::ptree;
namespace fs = boost::filesystem;

struct ProbedStream {
    std::string codec;
    std::size_t packets = 0;
    std::int64_t firstTime = INT64_MAX;
    std::int64_t lastTime = INT64_MIN;
};

// The audio and video streams ffprobe finds, by kind ("audio", "video"); FLV packet
// times are milliseconds.
std::map<std::string, ProbedStream> Probe(const std::string& path)
{
    const ProcessResult result = RunShell("ffprobe -v error -show_entries "
                                          "stream=index,codec_type,codec_name:packet=stream_index,pts -of csv=p=0 "
                                          + ShellQuote(path) + " 2>/dev/null");
    // The packets come first, then the streams (index, codec, kind).
    std::vector<std::vector<std::string>> rows;
    std::map<int, std::string> kinds;
    std::map<std::string, ProbedStream> streams;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ',');) {
            fields.push_back(field);
        }
        if (fields.size() == 3) {
            kinds[std::stoi(fields[0])] = fields[2];
            streams[fields[2]].codec = fields[1];
        }
        rows.push_back(fields);
    }
    for (const std::vector<std::string>& fields : rows) {
        if (fields.size() == 2 && kinds.count(std::stoi(fields[0])) && fields[1] != "N/A") {
            ProbedStream& stream = streams[kinds[std::stoi(fields[0])]];
            const std::int64_t time = std::stoll(fields[1]);
            ++stream.packets;
            stream.firstTime = std::min(stream.firstTime, time);
            stream.lastTime = std::max(stream.lastTime, time);
        }
    }
    return streams;
}

TEST(ReportSamplesTest, FieldsAgreeWithFfprobeAndTheSchema)
{
    REQUIRE_SAMPLES(samples);
    TempDir dir;
    std::vector<std::string> reports;
    std::size_t checkedAgainstSource = 0;
    for (const std::string& sample : SampleFiles()) {
        const std::string name = fs::path(sample).stem().string();
        SCOPED_TRACE(name);
        const ProcessResult run = RunTessaravine({"-a", "-v", "-t", "-o", "--report", "-d", dir.Path(), sample});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        reports.push_back(dir.File(name + ".report.json"));
        ptree report;
        boost::property_tree::read_json(reports.back(), report);
        EXPECT_EQ(report.get<std::uint64_t>("source.size"), fs::file_size(sample));
        const bool ratePrinted = run.output.find("Average Frame Rate: ") != std::string::npos;
        EXPECT_EQ(report.get<std::string>("frameRates.average") != "null", ratePrinted);
        if (ratePrinted) {
            const std::string fraction = report.get<std::string>("frameRates.average.numerator") + "/"
                                         + report.get<std::string>("frameRates.average.denominator") + ")";
            EXPECT_NE(run.output.find(fraction + "\n"), std::string::npos) << fraction;
        }
        const std::map<std::string, ProbedStream> source = Probe(sample);
        std::map<std::string, int> tracksOfKind;
        for (const auto& item : report.get_child("tracks")) {
            const ptree& track = item.second;
            const std::string kind = track.get<std::string>("kind");
            ++tracksOfKind[kind];
            SCOPED_TRACE(kind);
            const auto firstTime = track.get_optional<std::int64_t>("firstTimeMs");
            const auto lastTime = track.get_optional<std::int64_t>("lastTimeMs");
            ASSERT_TRUE(firstTime && lastTime);
            EXPECT_EQ(track.get<std::int64_t>("durationMs"), *lastTime - *firstTime);
            ProbedStream output;
            if (track.get<std::string>("output") != "null") {
                const std::string path = track.get<std::string>("output.path");
                EXPECT_EQ(track.get<std::uint64_t>("output.bytes"), fs::file_size(path));
                output = Probe(path)[kind];
            }
            if (track.get<std::string>("timecodes") != "null") {
                const std::string path = track.get<std::string>("timecodes.path");
                EXPECT_EQ(track.get<std::uint64_t>("timecodes.bytes"), fs::file_size(path));
            }
            // The pictures are what the video file holds; ffprobe's FLV reader counts
            // some tags of the source differently.
            if (kind == "video" && output.packets != 0) {
                EXPECT_EQ(track.get<std::size_t>("frames"), output.packets);
            }
            const auto probed = source.find(kind);
            if (track.get<bool>("enhanced") || probed == source.end() || probed->second.packets == 0) {
                // ffprobe cannot read Enhanced FLV: the outputs speak for the source.
                ASSERT_NE(output.packets, 0u);
                EXPECT_EQ(track.get<std::string>("codec"), output.codec);
                EXPECT_EQ(track.get<std::size_t>("frames"), output.packets);
                continue;
            }
            ++checkedAgainstSource;
            EXPECT_EQ(track.get<std::string>("codec"), probed->second.codec);
            if (kind == "audio" || output.packets == 0) {
                EXPECT_EQ(track.get<std::size_t>("frames"), probed->second.packets);
            }
            EXPECT_EQ(*firstTime, probed->second.firstTime);
            EXPECT_EQ(*lastTime, probed->second.lastTime);
        }
        for (const auto& [kind, stream] : source) {
            if (stream.codec != "unknown" && stream.packets != 0 && (kind == "audio" || kind == "video")) {
                EXPECT_EQ(tracksOfKind[kind], 1) << kind;
            }
        }
    }
    EXPECT_GE(checkedAgainstSource, 20u);

    std::string command =
        "python3 -c 'import json, sys, jsonschema\n"
        "schema = json.load(open(sys.argv[1]))\n"
        "jsonschema.Draft202012Validator.check_schema(schema)\n"
        "for path in sys.argv[2:]:\n"
        "    jsonschema.validate(json.load(open(path)), schema, cls=jsonschema.Draft202012Validator)\n"
        "print(len(sys.argv) - 2)' "
        + ShellQuote(std::string(TESSARAVINE_SOURCE_DIR) + "/doc/report.schema.json");
    for (const std::string& report : reports) {
        command += " " + ShellQuote(report);
    }
    const ProcessResult validation = RunShell(command + " 2>&1");
    EXPECT_EQ(validation.output, std::to_string(reports.size()) + "\n");
}

} // namespace
} // namespace Ravik
