#include "demux/OutputFiles.h"

#include "writer/Messages.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace Ravik {

namespace {

// Source extensions that collide with the names of the program's own outputs.
const char* const outputExtensions[] = {".mp3", ".264", ".aac", ".spx", ".txt"};

std::string FileName(const std::string& path)
{
    return fs::path(path).filename().string();
}

} // namespace

OutputFiles::OutputFiles(const std::string& sourcePath, const std::string& outputDirectory, const OverwriteQuery& query,
                         std::vector<std::string>& warnings, const std::string& stem)
    : sourcePath(sourcePath),
      outputDirectory(outputDirectory),
      basePath((fs::path(outputDirectory) / (stem.empty() ? fs::path(sourcePath).stem().string() : stem)).string()),
      query(query),
      warnings(warnings)
{
}

void OutputFiles::CheckSourceName(const std::string& sourcePath)
{
    const std::string extension = fs::path(sourcePath).extension().string();
    for (const char* outputExtension : outputExtensions) {
        if (extension == outputExtension) {
            throw InputError(Messages::outputExtensionSource);
        }
    }
    if (fs::path(sourcePath).stem().string().empty()) {
        throw InputError(Messages::emptySourceStem);
    }
}

void OutputFiles::OpenDirectory(RunFolder* runFolder, int sourceDescriptor)
{
    const std::string stem = FileName(basePath);
    if (!runFolder) {
        ownRunFolder = std::make_unique<RunFolder>(outputDirectory);
        ownRunFolder->Claim(stem, basePath);
        runFolder = ownRunFolder.get();
    }
    const int descriptor = ::fcntl(runFolder->Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
        throw InputError(Messages::CannotWriteTo(outputDirectory, std::strerror(errno)));
    }
    // The file names follow what the directory part of the base path spells.
    const std::string prefix = basePath.substr(0, basePath.size() - stem.size());
    folder = std::make_unique<OutputFolder>(descriptor, prefix,
                                            [this](const std::string& path) { return Admit(path); });
    haveSource = sourceDescriptor >= 0 ? ::fstat(sourceDescriptor, &source) == 0
                                       : ::stat(sourcePath.c_str(), &source) == 0;
}

void OutputFiles::Commit()
{
    if (folder) {
        folder->Commit();
    }
    ownRunFolder.reset();
}

bool OutputFiles::IsSourceFile(const std::string& path) const
{
    // Looked up in the open folder, as the output would be made: following a link, as
    // writing through it would.
    if (folder && OutputFolder::Holding(path) == folder.get()) {
        struct stat entry;
        return haveSource && ::fstatat(folder->Descriptor(), OutputFolder::FileName(path).c_str(), &entry, 0) == 0
               && entry.st_dev == source.st_dev && entry.st_ino == source.st_ino;
    }
    boost::system::error_code error;
    return fs::equivalent(fs::path(path), fs::path(sourcePath), error) && !error;
}

bool OutputFiles::CanWriteFile(const std::string& path)
{
    if (IsSourceFile(path)) {
        warnings.push_back(Messages::SkippedSourceFile(path));
        return false;
    }
    return true;
}

bool OutputFiles::Admit(const std::string& path)
{
    // The entry itself, not what a link points to: a link is replaced, never written through.
    struct stat entry;
    const std::string name = OutputFolder::FileName(path);
    if (::fstatat(folder->Descriptor(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        throw OutputError(OutputError::Action::Write, path, errno);
    }
    CheckReplaceable(path, entry);
    return query(path);
}

void OutputFiles::CheckReplaceable(const std::string& path, const struct stat& entry) const
{
    if (S_ISDIR(entry.st_mode)) {
        throw OutputError(OutputError::Action::Write, path, Messages::isADirectory);
    }
    if (!S_ISLNK(entry.st_mode) && !S_ISREG(entry.st_mode)) {
        throw OutputError(OutputError::Action::Write, path, Messages::notARegularFile);
    }
    // In a folder everyone may write to and only owners may delete from, another user's
    // file or link is theirs: the system lets no other user replace it, and root, who
    // could, does not either (a planted file is no output to take over).
    struct stat directory;
    if (::fstat(folder->Descriptor(), &directory) == 0 && (directory.st_mode & S_ISVTX) != 0
        && (directory.st_mode & S_IWOTH) != 0 && entry.st_uid != ::geteuid() && entry.st_uid != directory.st_uid) {
        throw OutputError(OutputError::Action::Replace, path, Messages::ownedByAnotherUser);
    }
    if (S_ISLNK(entry.st_mode)) {
        return;
    }
    // The rename would replace a file the user may not write; its permissions say no.
    if (::faccessat(folder->Descriptor(), FileName(path).c_str(), W_OK, 0) != 0) {
        throw OutputError(OutputError::Action::Replace, path, errno);
    }
}

} // namespace Ravik
