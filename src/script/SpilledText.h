#pragma once

#include "util/OutputFile.h"
#include "util/UnnamedFile.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Ravik {

// Text written front to back that may grow past what memory should hold: the last
// holdSize bytes or so in memory, the rest in an unnamed temporary file (or in memory
// too where no such file can be made).
class SpilledText {
public:
    static const std::size_t holdSize = 1 << 20;

    void Append(const std::string& text);
    bool Empty() const { return spilled == 0 && held.empty(); }
    // Copies the whole text to output. Throws OutputError.
    void WriteTo(OutputFile& output) const;
    // The whole text (for small ones: tests).
    std::string Text() const;
    // Each line of the text without its end, front to back, a piece at a time.
    void ForEachLine(const std::function<void(const std::string&)>& take) const;

private:
    std::string held;
    UnnamedFile file;
    std::uint64_t spilled = 0;
};

} // namespace Ravik
