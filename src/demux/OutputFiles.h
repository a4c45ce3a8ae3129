#pragma once

#include "demux/OverwriteQuery.h"

#include <string>
#include <vector>

namespace Ravik {

// Where each output of a run goes and whether it may be written: every path is the
// output directory, the source file's stem and an extension; an existing file is only
// replaced when the overwrite question allows it, and the source itself never is.
// Only regular files (or links, which are replaced) are outputs.
class OutputFiles {
public:
    // warnings must outlive the object. stem, when not empty, names the outputs instead of
    // the source's file name (a source read from standard input has none).
    OutputFiles(const std::string& sourcePath, const std::string& outputDirectory, const OverwriteQuery& query,
                std::vector<std::string>& warnings, const std::string& stem = std::string());

    // Refusals before anything is read. Both throw InputError; a missing output directory
    // has a message of its own, an unusable one the system's reason.
    // A source named like one of the outputs (clip.mp3) could be overwritten by its own run.
    static void CheckSourceExtension(const std::string& sourcePath);
    static void CheckOutputDirectory(const std::string& outputDirectory);

    // The directory and the source's stem: "/out/clip" for "/in/clip.flv".
    const std::string& BasePath() const { return basePath; }
    // extension with its dot: PathFor(".mp3").
    std::string PathFor(const std::string& extension) const { return basePath + extension; }
    // The second file of VP6 with alpha, beside the colour file.
    std::string AlphaPath() const { return PathFor(".alpha.avi"); }

    // True when the path names the source file itself, by whatever spelling or link.
    bool IsSourceFile(const std::string& path) const;
    // True when path may be written: it does not exist yet, or the user allows replacing
    // it. The source file is never written (a warning says so), not even with -o.
    // Throws OutputError for a directory, FIFO, device or socket at path, and for an
    // existing file the user has no permission to write; a symbolic link may be replaced.
    bool CanWriteFile(const std::string& path);

private:
    // mode: the lstat mode of the entry at path.
    static void CheckReplaceable(const std::string& path, unsigned mode);

    const std::string sourcePath;
    const std::string basePath;
    OverwriteQuery query;
    std::vector<std::string>& warnings;
};

} // namespace Ravik
