#include "util/IOBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace Ravik {
namespace {

TEST(IOBufferTest, StartsOnAPageBoundaryWhateverWasAllocatedBefore)
{
    std::vector<IOBuffer> buffers;
    for (std::size_t size : {1u, 100u, 4096u, 131072u, 131073u}) {
        std::vector<char> unrelated(size % 7 + 1); // moves the heap's next free address
        buffers.emplace_back(size);
        const IOBuffer& buffer = buffers.back();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.Data()) % IOBuffer::alignment, 0u) << size;
        EXPECT_EQ(buffer.Size(), size);
    }
}

// Under the sanitizer build a block smaller than asked for is reported here.
TEST(IOBufferTest, WholeSizeIsUsable)
{
    IOBuffer buffer(131072);
    std::memset(buffer.Data(), 0xA5, buffer.Size());
    EXPECT_EQ(buffer.Data()[0], 0xA5);
    EXPECT_EQ(buffer.Data()[buffer.Size() - 1], 0xA5);
}

} // namespace
} // namespace Ravik
