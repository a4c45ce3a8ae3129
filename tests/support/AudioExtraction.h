#pragma once

#include "support/FlvBuilder.h"
#include "support/TempDir.h"
#include "util/ByteVector.h"

#include <string>
#include <vector>

namespace Ravik {
namespace Test {

// What an audio writer made of a list of payloads: the file and its warnings.
struct Extraction {
    ByteVector file;
    std::vector<std::string> warnings;
};

// Feeds the payloads to a writer constructed as Writer(path, warnings), finishes it
// and reads the file back.
template <class Writer>
Extraction ExtractWith(const std::vector<ByteVector>& payloads)
{
    TempDir dir;
    Extraction result;
    Writer writer(dir.File("out"), result.warnings);
    for (const ByteVector& payload : payloads) {
        writer.WritePacket(payload, 0);
    }
    writer.Finish();
    result.file = ReadFile(dir.File("out"));
    return result;
}

} // namespace Test
} // namespace Ravik
