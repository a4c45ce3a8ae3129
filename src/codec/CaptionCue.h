#pragma once

#include <cstdint>
#include <string>

namespace Ravik {

// One caption on the screen: from start to end (ms, presentation times), its rows as
// UTF-8 lines separated by "\n".
struct CaptionCue {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string text;
};

} // namespace Ravik
