#include "demux/OutputFiles.h"

#include "writer/Messages.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstring>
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

// From the last "." of the file name to its end; empty without a ".".
std::string Extension(const std::string& fileName)
{
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

// The file name up to its last "."; the whole name without a ".".
std::string Stem(const std::string& fileName)
{
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

} // namespace

OutputFiles::OutputFiles(const std::string& sourcePath, const std::string& outputDirectory, const OverwriteQuery& query,
                         std::vector<std::string>& warnings, const std::string& stem)
    : sourcePath(sourcePath),
      basePath((fs::path(outputDirectory) / (stem.empty() ? Stem(FileName(sourcePath)) : stem)).string()), query(query),
      warnings(warnings)
{
}

void OutputFiles::CheckSourceExtension(const std::string& sourcePath)
{
    const std::string extension = Extension(FileName(sourcePath));
    for (const char* outputExtension : outputExtensions) {
        if (extension == outputExtension) {
            throw InputError(Messages::outputExtensionSource);
        }
    }
}

// A directory that is not there keeps its message of old; one that is there but cannot
// be used (a file, a path the user may not search) gets the system's reason.
void OutputFiles::CheckOutputDirectory(const std::string& outputDirectory)
{
    struct stat status;
    if (stat(outputDirectory.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            throw InputError(Messages::missingOutputDirectory);
        }
        throw InputError(Messages::CannotWriteTo(outputDirectory, std::strerror(errno)));
    }
    if (!S_ISDIR(status.st_mode)) {
        throw InputError(Messages::CannotWriteTo(outputDirectory, std::strerror(ENOTDIR)));
    }
}

bool OutputFiles::IsSourceFile(const std::string& path) const
{
    boost::system::error_code error;
    return fs::equivalent(fs::path(path), fs::path(sourcePath), error) && !error;
}

bool OutputFiles::CanWriteFile(const std::string& path)
{
    // The entry itself, not what a link points to: a link is replaced, never written through.
    struct stat entry;
    if (::lstat(path.c_str(), &entry) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        throw OutputError(OutputError::Action::Write, path, errno);
    }
    if (IsSourceFile(path)) {
        warnings.push_back(Messages::SkippedSourceFile(path));
        return false;
    }
    CheckReplaceable(path, entry.st_mode);
    return query(path);
}

void OutputFiles::CheckReplaceable(const std::string& path, unsigned mode)
{
    if (S_ISDIR(mode)) {
        throw OutputError(OutputError::Action::Write, path, Messages::isADirectory);
    }
    if (S_ISLNK(mode)) {
        return;
    }
    if (!S_ISREG(mode)) {
        throw OutputError(OutputError::Action::Write, path, Messages::notARegularFile);
    }
    // The rename would replace a file the user may not write; its permissions say no.
    if (::access(path.c_str(), W_OK) != 0) {
        throw OutputError(OutputError::Action::Replace, path, errno);
    }
}

} // namespace Ravik
