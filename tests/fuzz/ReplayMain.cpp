// Runs the fuzz target on saved inputs: each argument is a file or a directory of
// files. A missing argument is reported and skipped; exit code 77 (skipped) when no
// input was found at all. A crash or sanitizer report ends the process.
#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = boost::filesystem;

namespace {

void Replay(const fs::path& path)
{
    std::ifstream file(path.string(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::cout << "replaying " << path.string() << " (" << bytes.size() << " bytes)" << std::endl;
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path argument(argv[i]);
        boost::system::error_code error;
        if (fs::is_directory(argument, error)) {
            std::vector<fs::path> files;
            for (const fs::directory_entry& entry : fs::directory_iterator(argument)) {
                if (fs::is_regular_file(entry.status()) && entry.path().filename().string()[0] != '.'
                    && entry.path().extension() != ".md") {
                    files.push_back(entry.path());
                }
            }
            std::sort(files.begin(), files.end());
            for (const fs::path& file : files) {
                Replay(file);
                ++replayed;
            }
        } else if (fs::is_regular_file(argument, error)) {
            Replay(argument);
            ++replayed;
        } else {
            std::cout << "skipped " << argument.string() << ": absent" << std::endl;
        }
    }
    std::cout << replayed << " inputs replayed" << std::endl;
    return replayed == 0 ? 77 : 0;
}
