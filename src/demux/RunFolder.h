#pragma once

#include <string>

namespace Ravik {

// The output folder of a run, opened once at the start: the report, the claim, the
// temporary files and the outputs are all made relative to this descriptor, so a folder
// swapped for a link (or renamed away) while the run goes on leads nothing elsewhere.
//
// The claim: ".<stem>.tessaravine.lock" in the folder, locked (flock) for the run's whole
// life and holding the run's host, boot, PID namespace, process id and token. A second run
// of the same stem in the folder finds it locked and refuses, so two runs can never write
// one stem's outputs together. The lock also protects the run's temporary files, finished
// ones included: a run that takes over a claim left by a killed run of its own host, boot
// and PID namespace removes that run's temporaries (and only those; see OutputFolder).
class RunFolder {
public:
    // directory: as the user gave it ("" for the current directory). Throws InputError:
    // a missing folder with its message of old, an unusable one with the system's reason.
    explicit RunFolder(const std::string& directory);
    // Releases the claim (its file is removed).
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    int Descriptor() const { return descriptor; }
    // Claims stem for this run; base names the outputs in messages ("/out/clip"). Throws
    // InputError when a live run holds it, or when the claim cannot be made.
    void Claim(const std::string& stem, const std::string& base);
    bool Claimed() const { return lock >= 0; }

    // The name of the claim's file for stem (cut short, with a hash, to fit a file name).
    static std::string LockName(const std::string& stem);
    // This run's identity as the claim records it: "<host> <boot> <pidns> <pid> <token>".
    static std::string Identity();

private:
    void TakeOver(const std::string& earlier);

    std::string directory;
    int descriptor = -1;
    int lock = -1;
    bool ownClaim = false; // the file at lockName is a claim this run may rewrite and remove
    std::string lockName;
};

} // namespace Ravik
