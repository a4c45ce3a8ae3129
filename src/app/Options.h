#pragma once

#include "demux/FLVDemuxer.h"

#include <string>
#include <vector>

namespace Ravik {

// What the command line asks for, the same for every source of the run.
struct Options {
    bool extractVideo = false;
    bool extractAudio = false;
    bool extractTimecodes = false;
    bool extractScriptData = false;
    bool overwrite = false; // -o
    bool report = false;    // --report, and --skip-done
    bool strict = false;    // --strict: a degraded run exits 3
    bool skipDone = false;  // --skip-done
    bool matroska = false;  // --mkv
    bool mp4 = false;       // --mp4
    bool extractCaptions = false; // -c, --captions
    bool plot = false;            // --plot: <stem>.timing.svg
    bool probe = false;     // --probe: the source is read through and described, nothing is written
    bool json = false;      // --json: the report goes to standard output, and only it
    std::string outputDirectory;
    std::string outputTemplate; // --output: "{rel}/{stem}" and the like
    std::string root;           // --root: what {rel} is relative to
    std::string checksum;       // --checksum: "sha256", "md5" or ""
    unsigned jobs = 1;          // --jobs: sources read at once
    std::vector<std::string> sources;
    LiveSource live;
    bool named = false; // --name given
};

} // namespace Ravik
