#pragma once

#include "app/EarlierReport.h"
#include "app/RunVerdict.h"
#include "util/Digest.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

class FLVDemuxer;
class RunFolder;

// <stem>.report.json beside the outputs: the record of one run for the machines that
// schedule many (see doc/report.schema.json). Written at the end of every run that got
// as far as its source, whatever the end; through OutputFile, so a report is replaced
// only by a complete new one. The report owns the run's folder (RunFolder): it is read
// and written through the folder opened at the start, under the run's claim on its stem,
// and the outputs are made in the same folder.
class RunReport {
public:
    // running: the record a run leaves at its start, so that a run of another source with
    // the same output names sees it; only a killed run leaves it behind.
    enum class Result { ok, degraded, failed, stopped, running };
    using Switches = RunVerdict::Switches;
    static const int schemaVersion = 2;

    // sourcePath and outputDirectory absolute. Takes the source's size, times and inode
    // now, before anything reads it, then opens the folder and claims the stem there.
    // stem, when not empty, names the report instead of the source's file name (--name).
    // Throws InputError (a missing folder, another run of the stem).
    // claim false: a report that is only given as text (Document; --probe --json) opens no
    // folder and claims nothing; Write and ReadEarlier need the claim.
    RunReport(const std::string& sourcePath, const std::string& outputDirectory, const std::string& stem = "",
              bool claim = true);
    ~RunReport();

    const std::string& Path() const { return path; }
    // The folder, for the outputs of the run.
    const std::shared_ptr<RunFolder>& Folder() const { return folder; }
    // True when the report at Path() is another user's in a folder everyone may write to and
    // only owners may delete from: the run leaves it alone and writes none.
    bool OthersInSharedFolder() const;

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
    // demuxer: null when the run ended before its source was opened. Throws OutputError
    // (Action::Write, naming the report). A report that would replace the source is not
    // written (false).
    bool Write(const FLVDemuxer* demuxer, Switches switches, const End& end) const;
    // The report's text, as Write writes it (--json gives it on standard output).
    std::string Document(const FLVDemuxer* demuxer, Switches switches, const End& end) const;

private:
    std::string path;
    std::string prefix; // the folder as path spells it, with its '/'
    EarlierReport::Source source;
    std::shared_ptr<RunFolder> folder;
    std::chrono::steady_clock::time_point started;
};

} // namespace Ravik
