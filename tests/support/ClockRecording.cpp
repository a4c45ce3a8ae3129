/*
 * Builds an FLV recording in memory whose stamps come from the caller's formulas, while the tag
 * order depends on the two counts alone.
 */
#include "support/ClockRecording.h"

#include "support/FlvBuilder.h"

namespace Ravik {
namespace Test {

ByteVector ClockRecording(int pictures, const std::function<std::uint32_t(int)>& pictureStamp, int audioFrames,
                          const std::function<std::uint32_t(int)>& audioStamp)
{
    FlvBuilder flv;
    flv.Video(0x14, {0x00, 0x00, 0x06, 2, 3, 0, 0, 0}, pictureStamp(0)); // a VP6 key frame
    flv.Audio(0xAF, {0x00, 0x11, 0x90}, audioStamp(0));                  // AAC LC, 48 kHz, stereo
    int v = 1;
    int a = 0;
    while (v < pictures || a < audioFrames) {
        // Compares v / pictures with a / audioFrames without dividing: with 4 pictures and 8 audio
        // frames, picture 1 waits until a is 2 (8 <= 8).
        const bool video = a >= audioFrames || (v < pictures && v * audioFrames <= a * pictures);
        if (video) {
            flv.Video(0x24, {0x00, 0x80, 0x06, 0, 0, 0}, pictureStamp(v++));
        } else {
            flv.Audio(0xAF, {0x01, 0x21, 0x10, 0x04}, audioStamp(a++));
        }
    }
    return flv.Bytes();
}

} // namespace Test
} // namespace Ravik
