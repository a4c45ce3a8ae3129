/*
 * Supplies benchmarks with repeatable pseudo-random bytes and with paths inside one temporary
 * directory, created on the first path request and removed at normal exit.
 */
#include "BenchFiles.h"

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace Ravik {
namespace Bench {

namespace {

class ScratchDirectory {
public:
    ScratchDirectory() : path(fs::temp_directory_path() / fs::unique_path("tessaravine-bench-%%%%%%%%"))
    {
        fs::create_directories(path);
    }
    ~ScratchDirectory()
    {
        boost::system::error_code error;
        // With an error_code, a failed removal does not throw out of the destructor.
        fs::remove_all(path, error);
    }
    const fs::path path;
};

} // namespace

std::string ScratchFile(const std::string& name)
{
    static ScratchDirectory directory;
    return (directory.path / name).string();
}

ByteVector NoiseBytes(std::size_t size, std::uint32_t seed)
{
    ByteVector bytes(size);
    // Xorshift never leaves zero, so the low bit is forced on; seeds 2 and 3 thus give identical
    // bytes.
    std::uint32_t state = seed | 1;
    for (std::uint8_t& byte : bytes) {
        // xorshift32
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

std::string DiscardPath()
{
    return ScratchFile("discard.out");
}

} // namespace Bench
} // namespace Ravik
