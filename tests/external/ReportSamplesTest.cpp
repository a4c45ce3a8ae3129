// The report of every real sample against ffprobe: codec, frames, first and last times
// of each stream, the outputs' sizes, and the report's JSON Schema.
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "util/JsonReader.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace Ravik {
namespace {

using namespace Ravik::Test;
namespace fs = boost::filesystem;

// What ffprobe says of one stream kind: the codec comes from its stream line, the other fields are
// built up from its packet lines. The times mean something only once packets is above 0.
struct ProbedStream {
    std::string codec;
    std::size_t packets = 0;
    // The two extremes start reversed, so the first packet's time replaces both.
    std::int64_t firstTime = INT64_MAX;
    std::int64_t lastTime = INT64_MIN;
};

// The audio and video streams ffprobe finds, by kind ("audio", "video"); FLV packet
// times are milliseconds.
std::map<std::string, ProbedStream> Probe(const std::string& path)
{
    // ffprobe's messages are dropped so that they can't be taken for rows; a probe that prints
    // nothing gives an empty map.
    const ProcessResult result = RunShell("ffprobe -v error -show_entries "
                                          "stream=index,codec_type,codec_name:packet=stream_index,pts -of csv=p=0 "
                                          + ShellQuote(path) + " 2>/dev/null");
    // The packets come first, then the streams (index, codec, kind).
    std::vector<std::vector<std::string>> rows;
    // Packet lines carry only the stream index, so this leads from the index to the kind.
    std::map<int, std::string> kinds;
    std::map<std::string, ProbedStream> streams;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ',');) {
            fields.push_back(field);
        }
        // Three fields make a stream line, as in "0,h264,video"; a packet line has two, as in
        // "0,40".
        if (fields.size() == 3) {
            kinds[std::stoi(fields[0])] = fields[2];
            streams[fields[2]].codec = fields[1];
        }
        rows.push_back(fields);
    }
    // A second pass, because the kinds are known only after the last line is read.
    for (const std::vector<std::string>& fields : rows) {
        // The size check drops the stream lines, which rows holds too. A packet without a time is
        // not counted, and its "N/A" must not reach std::stoll, which would throw.
        if (fields.size() == 2 && kinds.count(std::stoi(fields[0])) && fields[1] != "N/A") {
            ProbedStream& stream = streams[kinds[std::stoi(fields[0])]];
            const std::int64_t time = std::stoll(fields[1]);
            ++stream.packets;
            // Packets come in decoding order, so the first and last lines need not hold the
            // extremes: times 0, 120, 40, 80 give 0 and 120.
            stream.firstTime = std::min(stream.firstTime, time);
            stream.lastTime = std::max(stream.lastTime, time);
        }
    }
    return streams;
}

TEST(ReportSamplesTest, FieldsAgreeWithFfprobeAndTheSchema)
{
    REQUIRE_SAMPLES(samples);
    // The outputs of all samples share this directory, so the file stems must differ; the reports
    // have to last until the schema check at the end.
    TempDir dir;
    std::vector<std::string> reports;
    std::size_t checkedAgainstSource = 0;
    for (const std::string& sample : SampleFiles()) {
        const std::string name = fs::path(sample).stem().string();
        SCOPED_TRACE(name);
        const ProcessResult run = RunTessaravine({"-a", "-v", "-t", "-m", "-o", "--report", "-d", dir.Path(), sample});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        reports.push_back(dir.File(name + ".report.json"));
        const JsonValue report = ParseJson(ReadText(reports.back()));
        EXPECT_EQ(report.At("source.size").Unsigned(), fs::file_size(sample));
        const bool ratePrinted = run.output.find("Average Frame Rate: ") != std::string::npos;
        EXPECT_EQ(!report.At("frameRates.average").IsNull(), ratePrinted);
        if (ratePrinted) {
            // Matched up to the closing bracket and line end: 25 and 1 look for "25/1)" and a
            // newline.
            const std::string fraction = report.At("frameRates.average.numerator").Text() + "/"
                                         + report.At("frameRates.average.denominator").Text() + ")";
            EXPECT_NE(run.output.find(fraction + "\n"), std::string::npos) << fraction;
        }
        const std::map<std::string, ProbedStream> source = Probe(sample);
        std::map<std::string, int> tracksOfKind;
        for (const JsonValue& track : report.At("tracks").items) {
            const std::string kind = track.At("kind").Text();
            ++tracksOfKind[kind];
            SCOPED_TRACE(kind);
            ASSERT_FALSE(track.At("firstTimeMs").IsNull() || track.At("lastTimeMs").IsNull());
            const std::int64_t firstTime = track.At("firstTimeMs").Integer();
            const std::int64_t lastTime = track.At("lastTimeMs").Integer();
            EXPECT_EQ(track.At("durationMs").Integer(), lastTime - firstTime);
            // Keeps packets at 0 when the track has no output or ffprobe finds no packets of this
            // kind in it; the checks below take 0 as nothing to compare.
            ProbedStream output;
            if (!track.At("output").IsNull()) {
                const std::string path = track.At("output.path").Text();
                EXPECT_EQ(track.At("output.bytes").Unsigned(), fs::file_size(path));
                output = Probe(path)[kind];
            }
            if (!track.At("timecodes").IsNull()) {
                const std::string path = track.At("timecodes.path").Text();
                EXPECT_EQ(track.At("timecodes.bytes").Unsigned(), fs::file_size(path));
            }
            // The pictures are what the video file holds; ffprobe's FLV reader counts
            // some tags of the source differently.
            if (kind == "video" && output.packets != 0) {
                EXPECT_EQ(track.At("frames").Unsigned(), output.packets);
            }
            const auto probed = source.find(kind);
            if (track.At("enhanced").boolean || probed == source.end() || probed->second.packets == 0) {
                // ffprobe cannot read Enhanced FLV: the outputs speak for the source.
                ASSERT_NE(output.packets, 0u);
                EXPECT_EQ(track.At("codec").Text(), output.codec);
                EXPECT_EQ(track.At("frames").Unsigned(), output.packets);
                // The source gives no times here, so the comparisons of first and last time are
                // skipped.
                continue;
            }
            ++checkedAgainstSource;
            EXPECT_EQ(track.At("codec").Text(), probed->second.codec);
            // A video track whose output was counted has had its frames checked above; the
            // source's count serves audio, and video without a counted output.
            if (kind == "audio" || output.packets == 0) {
                EXPECT_EQ(track.At("frames").Unsigned(), probed->second.packets);
            }
            EXPECT_EQ(firstTime, probed->second.firstTime);
            EXPECT_EQ(lastTime, probed->second.lastTime);
        }
        // The other direction: a stream missing from the report never enters the loop above. Here
        // its count is 0 and the check fails, as it does for a kind reported twice.
        for (const auto& [kind, stream] : source) {
            if (stream.codec != "unknown" && stream.packets != 0 && (kind == "audio" || kind == "video")) {
                EXPECT_EQ(tracksOfKind[kind], 1) << kind;
            }
        }
    }
    // Keeps the test from passing when nearly every track took the branch without source times.
    EXPECT_GE(checkedAgainstSource, 20u);

    // The shell takes the script in single quotes, so the Python may use only double ones. The
    // first argument is the schema, which is checked itself, and the rest are reports.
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
    // The count is printed only after every report validates, and stderr is merged in, so an error
    // message also breaks the match; three valid reports give just "3".
    EXPECT_EQ(validation.output, std::to_string(reports.size()) + "\n");
}

} // namespace
} // namespace Ravik
