/*
 * Gives tests a directory of their own and error-tolerant ways to look into directories.
 */
#include "support/TempDir.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace Ravik {
namespace Test {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/tessaravine-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a zero
    // byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = name.data();
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    boost::system::error_code error;
    boost::filesystem::remove_all(path, error);
}

std::vector<std::string> ListDirectory(const std::string& path)
{
    std::vector<std::string> names;
    boost::system::error_code error;
    // An error while stepping ends the loop, and the names read so far are returned.
    for (boost::filesystem::directory_iterator entry(path, error), end; !error && entry != end;
         entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool FileExists(const std::string& path)
{
    boost::system::error_code error;
    return boost::filesystem::exists(path, error);
}

} // namespace Test
} // namespace Ravik
