#pragma once

#include "util/ByteSpan.h"
#include "util/ByteVector.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

namespace Ravik {

// The time each picture of a video track is shown at, by the rules of its timecode file:
// without reordering a picture stamped before the one ahead of it takes that one's time;
// with composition times, times that cannot be right (the decoding times advance but no
// picture is ever shown later than the one before it) give way to the decoding times.
// That is only known once the presentation moves forward, so until then the pictures wait
// here, at most 2 seconds of decoding time or 8 MiB: past that the composition times are
// taken for wrong.
class PictureTimes {
public:
    // time: ms (the ModEx offset rounded in); nanoOffset: that offset exactly.
    using Emit = std::function<void(std::int64_t time, std::int32_t nanoOffset, bool key, ByteSpan data)>;

    explicit PictureTimes(bool reordered) : reordered(reordered) {}

    void Add(std::int64_t decodeTime, std::int64_t presentationTime, std::int32_t nanoOffset, bool key,
             ByteSpan data, const Emit& emit);
    // Decides what waits and hands it on.
    void Flush(const Emit& emit);

private:
    static constexpr std::int64_t maxWait = 2000;
    static constexpr std::size_t maxWaitBytes = 8 * 1024 * 1024;

    struct Held {
        std::int64_t decode;
        std::int64_t presentation;
        std::int32_t nanoOffset;
        bool key;
        ByteVector data;
    };
    enum class Verdict { open, composition, decoding };

    void Release(const Emit& emit);

    bool reordered;
    Verdict verdict = Verdict::open;
    std::deque<Held> held;
    std::size_t heldBytes = 0;
    std::int64_t last = INT64_MIN; // without reordering: the latest time given
    bool any = false;
    std::int64_t firstDecode = 0;
    std::int64_t lastPresentation = 0;
    bool decodeAdvanced = false;
};

} // namespace Ravik
