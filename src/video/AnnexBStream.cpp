#include "video/AnnexBStream.h"

#include "util/ByteOrder.h"

namespace Ravik {

namespace {

// The short start code is the last three bytes of the long one.
const std::uint8_t startCode[4] = {0x00, 0x00, 0x00, 0x01};

} // namespace

AnnexBStream::AnnexBStream(OutputFile& output, bool longStartCodes, ParameterSetTest isParameterSet)
    : output(output), longStartCodes(longStartCodes), isParameterSet(isParameterSet)
{
}

void AnnexBStream::WriteParameterSet(ByteSpan unit)
{
    if (unit.empty()) {
        return;
    }
    WriteUnit(unit.data(), unit.size(), longStartCodes);
}

// data: per unit a length (lengthSize bytes, BE), then the unit's bytes.
bool AnnexBStream::WritePicture(ByteSpan data, std::size_t lengthSize)
{
    const std::size_t n = data.size();
    std::size_t pos = 0;
    bool first = true;
    while (pos < n) {
        if (lengthSize > n - pos) {
            return false;
        }
        const std::size_t length = ByteOrder::ReadUIntBE(data, pos, lengthSize);
        pos += lengthSize;
        if (length > n - pos) {
            return false;
        }
        // An empty unit would leave a bare start code: nothing to write.
        if (length > 0) {
            const std::uint8_t* unit = data.data() + pos;
            WriteUnit(unit, length, longStartCodes && (first || isParameterSet(unit[0])));
            first = false;
        }
        pos += length;
    }
    return true;
}

void AnnexBStream::WriteUnit(const std::uint8_t* unit, std::size_t length, bool longStartCode)
{
    output.Write(longStartCode ? startCode : startCode + 1, longStartCode ? 4 : 3);
    output.Write(unit, length);
}

} // namespace Ravik
