#pragma once

#include <string>

namespace Ravik {
namespace Test {

// True for the messages a run may legitimately end with on malformed input: the
// source refusals and the errors the AAC and Speex writers raise for bad stream data.
// Anything else (an exception from the library, a filesystem error, an allocation
// failure) means the program mishandled its input.
inline bool IsSpecifiedError(const std::string& message)
{
    static const char* const messages[] = {
        "This isn't a FLV file.",
        "This is a MP4 file. YAMB or MP4Box can be used to extract streams.",
        "Unsupported AAC profile.",
        "Invalid AAC sample rate index.",
        "Invalid AAC channel configuration.",
        "Invalid Speex data.",
        "Packet exceeds maximum size.",
    };
    for (const char* specified : messages) {
        if (message == specified) {
            return true;
        }
    }
    return false;
}

} // namespace Test
} // namespace Ravik
