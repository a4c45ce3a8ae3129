#pragma once

#include "demux/TrackSummary.h"
#include "util/Digest.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

class FLVDemuxer;

// ffprobe's name of a codec where it has one ("h264", "aac"), so that the two can be
// compared; otherwise the FourCC, or "codec N" / "sound format N".
std::string CodecName(bool video, const TrackSummary::Codec& codec);

// <stem>.report.json beside the outputs: the record of one run for the machines that
// schedule many (see doc/report.schema.json). Written at the end of every run that got
// as far as its source, whatever the end; through OutputFile, so a report is replaced
// only by a complete new one.
class RunReport {
public:
    // running: the record a run leaves at its start, so that a run of another source with
    // the same output names sees it; only a killed run leaves it behind.
    enum class Result { ok, degraded, failed, stopped, running };
    struct Switches {
        bool audio = false;
        bool video = false;
        bool timecodes = false;
    };
    static const int schemaVersion = 1;

    // sourcePath and outputDirectory absolute. Takes the source's size and modification
    // time now, before anything reads it.
    // stem, when not empty, names the report instead of the source's file name (--name).
    RunReport(const std::string& sourcePath, const std::string& outputDirectory, const std::string& stem = "");

    const std::string& Path() const { return path; }

    // What an earlier report at Path() says.
    struct Earlier {
        bool exists = false;
        bool readable = false;   // a report this program can read
        bool sameSource = false; // it names this source, by any spelling
        bool done = false;       // "ok", with the source's present size and modification time
        std::string otherSource; // the source it names, when another
    };
    Earlier ReadEarlier() const;

    // Whether a finished run left something of the source out: a warning of a kind that
    // skips, a stream of a kind asked for that was not written (an unsupported codec, a
    // declined overwrite), or streams asked for and nothing written at all.
    static bool IsDegraded(const FLVDemuxer& demuxer, Switches switches);

    // How the run ended. error: the "Error: " line's text of a failed run; outputsKept:
    // false when a failed output had the run remove its files.
    struct End {
        Result result = Result::ok;
        int exitCode = 0;
        std::string error;
        bool outputsKept = true;
        // With --checksum: the algorithm's name, the list written ("" for none) and the
        // digests of the outputs that are in place.
        std::string checksumAlgorithm;
        std::string checksumList;
        std::vector<DigestLog::Entry> checksums;
    };
    // demuxer: null when the run ended before its source was opened. Throws OutputError.
    // A report that would replace the source is not written (false).
    bool Write(const FLVDemuxer* demuxer, Switches switches, const End& end) const;
    // The report's text, as Write writes it (--json gives it on standard output).
    std::string Document(const FLVDemuxer* demuxer, Switches switches, const End& end) const;

private:
    std::string sourcePath;
    std::string path;
    bool sourceKnown = false;
    std::uint64_t sourceSize = 0;
    std::int64_t sourceModified = 0; // nanoseconds since the epoch
    std::chrono::steady_clock::time_point started;
};

} // namespace Ravik
