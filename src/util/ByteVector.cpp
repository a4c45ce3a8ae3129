/*
 * Copies text by iterator range, so embedded zero characters are kept.
 */
#include "util/ByteVector.h"

namespace Ravik {

ByteVector StringToBytes(const std::string& text)
{
    return ByteVector(text.begin(), text.end());
}

} // namespace Ravik
