#pragma once

#include "demux/OverwriteQuery.h"
#include "demux/RunFolder.h"
#include "util/OutputFolder.h"

#include <memory>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace Ravik {

// Where each output of a run goes and whether it may be written: every path is the
// output directory, the source file's stem and an extension; an existing file is only
// replaced when the overwrite question allows it, and the source itself never is.
// Only regular files (or links, which are replaced) are outputs. The directory is opened
// once (OpenDirectory) and every output is made in it; an output is asked about at its
// first byte, so one that receives nothing leaves an existing file alone and asks nothing,
// and the outputs replace existing files only together, at Commit.
class OutputFiles {
public:
    // warnings must outlive the object. stem, when not empty, names the outputs instead of
    // the source's file name (a source read from standard input has none).
    OutputFiles(const std::string& sourcePath, const std::string& outputDirectory, const OverwriteQuery& query,
                std::vector<std::string>& warnings, const std::string& stem = std::string());

    // Refusals before anything is read. Both throw InputError; a missing output directory
    // has a message of its own, an unusable one the system's reason.
    // A source named like one of the outputs (clip.mp3) could be overwritten by its own run;
    // one named ".flv" has no stem to name outputs after.
    static void CheckSourceName(const std::string& sourcePath);
    // Makes the outputs in folder, opened and claimed for the whole run by the caller; without
    // one, opens the output directory and claims the stem itself (RunFolder). source: the
    // open source file, which no output may replace (-1: the source's path is looked at).
    void OpenDirectory(RunFolder* folder = nullptr, int source = -1);
    // Puts every complete output into place and gives up the claim the outputs made for
    // themselves (none waits any more). Throws OutputError.
    void Commit();
    // True when the output at path has received bytes (and was allowed): it is written.
    bool Made(const std::string& path) const { return folder && folder->Made(path); }

    // The directory and the source's stem: "/out/clip" for "/in/clip.flv".
    const std::string& BasePath() const { return basePath; }
    // extension with its dot: PathFor(".mp3").
    std::string PathFor(const std::string& extension) const { return basePath + extension; }

    // True when the path names the source file itself, by whatever spelling or link.
    bool IsSourceFile(const std::string& path) const;
    // False for the source file, which is never written (a warning says so), not even
    // with -o. Any other path may get a writer; whether it is written is decided at its
    // first byte (Admit).
    bool CanWriteFile(const std::string& path);

private:
    // True when path may be written: it does not exist yet, or the user allows replacing
    // it. Throws OutputError for a directory, FIFO, device or socket at path, for an
    // existing file the user has no permission to write and for another user's file in a
    // shared folder; a symbolic link may be replaced.
    bool Admit(const std::string& path);
    void CheckReplaceable(const std::string& path, const struct stat& entry) const;

    const std::string sourcePath;
    const std::string outputDirectory;
    const std::string basePath;
    OverwriteQuery query;
    std::vector<std::string>& warnings;
    std::unique_ptr<RunFolder> ownRunFolder;
    std::unique_ptr<OutputFolder> folder;
    struct stat source {};   // the source's device and inode, once the folder is open
    bool haveSource = false;
};

} // namespace Ravik
