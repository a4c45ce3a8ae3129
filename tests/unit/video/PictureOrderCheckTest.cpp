#include "video/PictureOrderCheck.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace Ravik {
namespace {

TEST(PictureOrderCheckTest, PicturesWhoseRanksDifferAreMoved)
{
    // Pictures in decoding order: FLV presentation time, POC, whether the count resets.
    using Picture = std::tuple<std::int64_t, std::int64_t, bool>;
    const struct {
        const char* name;
        std::vector<Picture> pictures;
        std::uint64_t moved;
        std::int64_t largest;
    } cases[] = {
        {"I P B B: both orders agree", {{0, 0, true}, {120, 6, false}, {40, 2, false}, {80, 4, false}}, 0, 0},
        {"composition times left out", {{0, 0, true}, {40, 6, false}, {80, 2, false}, {120, 4, false}}, 3, 80},
        {"equal counts keep decoding order", {{0, 0, true}, {40, 0, false}}, 0, 0},
        // The count restarts without a reset: the pictures after it sort before the ones ahead.
        {"count restarting mid-order", {{0, 10, true}, {40, 12, false}, {80, 0, false}, {120, 2, false}}, 4, 80},
        // A reset ends an order: nothing of the next moves into it.
        {"a reset between", {{0, 10, true}, {40, 12, false}, {80, 0, true}, {120, 2, false}}, 0, 0},
    };
    for (const auto& c : cases) {
        PictureOrderCheck check;
        for (const Picture& picture : c.pictures) {
            check.Add(std::get<0>(picture), std::get<1>(picture), std::get<2>(picture));
        }
        check.Finish();
        EXPECT_EQ(check.Moved(), c.moved) << c.name;
        EXPECT_EQ(check.LargestShiftMs(), c.largest) << c.name;
    }
}

} // namespace
} // namespace Ravik
