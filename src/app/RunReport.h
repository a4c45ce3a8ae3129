#pragma once

#include "app/EarlierReport.h"
#include "app/RunVerdict.h"
#include "util/Digest.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

class FLVDemuxer;

// <stem>.report.json beside the outputs: the record of one run for the machines that
// schedule many (see doc/report.schema.json). Written at the end of every run that got
// as far as its source, whatever the end; through OutputFile, so a report is replaced
// only by a complete new one.
class RunReport {
public:
    // running: the record a run leaves at its start, so that a run of another source with
    // the same output names sees it; only a killed run leaves it behind.
    enum class Result { ok, degraded, failed, stopped, running };
    using Switches = RunVerdict::Switches;
    static const int schemaVersion = 1;

    // sourcePath and outputDirectory absolute. Takes the source's size and modification
    // time now, before anything reads it.
    // stem, when not empty, names the report instead of the source's file name (--name).
    RunReport(const std::string& sourcePath, const std::string& outputDirectory, const std::string& stem = "");

    const std::string& Path() const { return path; }

    // What an earlier report at Path() says.
    using Earlier = EarlierReport;
    Earlier ReadEarlier() const;

    // RunVerdict::IsDegraded.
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
