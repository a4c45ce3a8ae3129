#pragma once

#include "writer/Messages.h"

#include <string>

namespace Ravik {
namespace Test {

// True for the messages a run may legitimately end with on malformed input: the
// source refusals and the errors the writers raise for bad stream data. Anything else
// (an exception from the library, a filesystem error, an allocation failure) means the
// program mishandled its input.
inline bool IsSpecifiedError(const std::string& message)
{
    static const char* const messages[] = {
        Messages::notAnFlvFile,
        Messages::mp4File,
        Messages::invalidAacSampleRate,
        Messages::invalidAacChannels,
        Messages::oggPacketTooLarge,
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
