#include "container/Mp4SampleList.h"

#include <gtest/gtest.h>

#include <vector>

namespace Ravik {
namespace {

// Blocks kept while the shared budget lasts, then spilled, then the newest: read back, the
// entries are in the order they came, whatever the budget.
TEST(Mp4SampleListTest, EntriesComeBackInOrderKeptSpilledAndNewest)
{
    using List = Mp4SampleList<std::uint32_t>;
    const std::size_t count = List::blockEntries * 7 / 2;
    for (const std::size_t allowance : {std::size_t{0}, List::blockBytes * 2, List::blockBytes * 100}) {
        SCOPED_TRACE(allowance);
        std::size_t budget = allowance;
        List list;
        list.Share(&budget);
        for (std::size_t i = 0; i < count; ++i) {
            list.Add(static_cast<std::uint32_t>(i * 3 + 1));
        }
        EXPECT_EQ(list.Count(), count);
        const std::size_t keptBlocks = std::min<std::size_t>(allowance / List::blockBytes, 3);
        EXPECT_EQ(budget, allowance - keptBlocks * List::blockBytes);
        std::vector<std::uint32_t> read;
        list.ForEachBlock([&read](const std::uint32_t* entries, std::size_t size) {
            read.insert(read.end(), entries, entries + size);
        });
        ASSERT_EQ(read.size(), count);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < count; ++i) {
            wrong += read[i] != i * 3 + 1 ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

} // namespace
} // namespace Ravik
