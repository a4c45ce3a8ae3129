#pragma once

#include <string>
#include <vector>

namespace Ravik {
namespace Test {

// A fresh directory for one test, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path; }
    // Path of a file inside the directory.
    std::string File(const std::string& name) const { return path + "/" + name; }

private:
    std::string path;
};

bool FileExists(const std::string& path);
// The names in a directory (hidden ones too), sorted; empty when it cannot be read.
std::vector<std::string> ListDirectory(const std::string& path);

} // namespace Test
} // namespace Ravik
