#pragma once

#include <climits>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <sys/types.h>
#include <vector>

namespace Ravik {

class OutputFile;

// The folder every output of a run goes to, opened once: outputs are checked, created and
// renamed relative to its descriptor, so that a link put in place of the folder (or of a
// folder above it) while the run goes on leads nothing elsewhere. An OutputFile whose path
// lies in a live folder is made there at its first byte, after the folder's admission
// allows it, and once complete it waits in the folder until Commit renames every waiting
// file into place: a run that fails before Commit replaces no existing file.
//
// Temporary files are named ".<name>.<run>.<n>.tessaravine.tmp", where <run> is the
// process's RunToken (the name cut short when the whole would not fit in a file name).
// They are protected by the run's claim on its stem (RunFolder in demux/), which holds one
// lock for the run's whole life and names the run's token; a run that takes over the claim
// of a killed one removes that run's temporaries (RemoveTemporariesOf).
class OutputFolder {
public:
    // Asked at the first byte of an output: true lets it be made, false drops its bytes.
    // May throw OutputError.
    using Admission = std::function<bool(const std::string& path)>;

    // descriptor: the folder, opened by the caller (it becomes the folder's); prefix: what
    // comes before the file name in the path of every output in it ("/out/", or "" for
    // the current directory).
    OutputFolder(int descriptor, const std::string& prefix, Admission admission);
    // Removes the temporary files still waiting.
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // The newest live folder whose outputs path names; null when there is none.
    static OutputFolder* Holding(const std::string& path);
    // The name of path inside its folder: what follows the last '/'.
    static std::string FileName(const std::string& path);

    int Descriptor() const { return descriptor; }
    // file is asked about right after the output at leaderPath (when that one is admitted,
    // or also when it is declined with whenDeclined): now if that was decided already.
    void Follow(const std::string& leaderPath, OutputFile& file, bool whenDeclined);
    void Unfollow(const OutputFile& file);
    // The output at path was admitted or declined: its followers are asked about now.
    void Decided(const std::string& path, bool admitted);
    // True once the output at path has been admitted and made.
    bool Made(const std::string& path) const;
    // The lowest descriptor number an output may not take: the limit of open files less a
    // reserve for the rest of the run and the libraries under it.
    int DescriptorCeiling() const { return descriptorCeiling; }
    bool Admit(const std::string& path) const { return !admission || admission(path); }
    // Closes a complete temporary file and keeps it for Commit, which renames it to name;
    // path is the name the user knows, for errors. Throws OutputError when the close fails
    // (the file is then removed).
    void Hold(int fileDescriptor, const std::string& temporaryName, const std::string& name,
              const std::string& path);
    // Renames every waiting file into place. Throws OutputError; what was not renamed is
    // removed.
    void Commit();
    // Removes from directory the temporary files of the run whose token is given: the
    // pattern's name with that token, and a regular file of this user (never a link).
    // Lists the folder once: called only for a run known to have been killed.
    static void RemoveTemporariesOf(int directory, const std::string& token);

    // This process's token: 12 random hexadecimal digits, drawn once. The temporary files
    // of every output the process writes carry it.
    static const std::string& RunToken();
    // The temporary name for a file called name, at most nameMax bytes long.
    static std::string TemporaryName(const std::string& name, const std::string& token, unsigned attempt,
                                     std::size_t nameMax = NAME_MAX);
    // The longest file name the filesystem of the directory takes (NAME_MAX when it does
    // not say).
    static std::size_t NameMax(int directory);
    // True when name has the temporary files' pattern; its run's token goes to token.
    static bool IsTemporaryName(const std::string& name, std::string& token);

private:
    struct Waiting {
        std::string temporaryName;
        std::string name;
        std::string path;
    };

    struct Follower {
        std::string leaderPath;
        OutputFile* file;
        bool whenDeclined;
    };

    int descriptor;
    int descriptorCeiling;
    std::vector<Follower> followers;
    // path: admitted, as first decided; and the paths admitted. Looked up, never scanned:
    // a run of many segments costs the same per output however many came before.
    std::unordered_map<std::string, bool> decided;
    std::unordered_set<std::string> made;
    std::string prefix;
    Admission admission;
    std::vector<Waiting> waiting;
};

} // namespace Ravik
