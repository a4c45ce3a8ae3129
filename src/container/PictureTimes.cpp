/*
 * Chooses which time each picture is emitted with. Without reordering, decoding times go straight
 * out; otherwise Add holds pictures until presentation times rise or the wait runs out, then
 * Release emits them in arrival order and later pictures pass straight through. Flush must follow
 * the last Add to emit any still held.
 */
#include "container/PictureTimes.h"

namespace Ravik {

void PictureTimes::Add(std::int64_t decodeTime, std::int64_t presentationTime, std::int32_t nanoOffset, bool key,
                       ByteSpan data, const Emit& emit)
{
    if (!reordered) {
        // A step back repeats the last time with offset 0: after 100, a 90 goes out as 100.
        if (last != INT64_MIN && decodeTime < last) {
            emit(last, 0, key, data);
            return;
        }
        last = decodeTime;
        emit(decodeTime, nanoOffset, key, data);
        return;
    }
    if (verdict == Verdict::composition) {
        emit(presentationTime, nanoOffset, key, data);
        return;
    }
    if (verdict == Verdict::decoding) {
        emit(decodeTime, nanoOffset, key, data);
        return;
    }
    if (!any) {
        any = true;
        firstDecode = decodeTime;
        lastPresentation = presentationTime;
    } else {
        decodeAdvanced = decodeAdvanced || decodeTime > firstDecode;
        // Compared with the previous picture, not the highest so far: 80, 40, 60 settles at 60.
        if (presentationTime > lastPresentation) {
            verdict = Verdict::composition;
        }
        lastPresentation = presentationTime;
    }
    held.push_back(Held{decodeTime, presentationTime, nanoOffset, key, data.ToVector()});
    heldBytes += data.size();
    // Neither limit applies until decoding has advanced, so the byte bound alone never ends the
    // wait.
    if (verdict == Verdict::open && decodeAdvanced
        && (decodeTime - firstDecode > maxWait || heldBytes > maxWaitBytes)) {
        verdict = Verdict::decoding;
    }
    if (verdict != Verdict::open) {
        Release(emit);
    }
}

void PictureTimes::Flush(const Emit& emit)
{
    if (verdict == Verdict::open) {
        // The presentation never moved forward: wrong where the decoding did.
        verdict = decodeAdvanced ? Verdict::decoding : Verdict::composition;
    }
    Release(emit);
}

void PictureTimes::Release(const Emit& emit)
{
    for (const Held& picture : held) {
        emit(verdict == Verdict::decoding ? picture.decode : picture.presentation, picture.nanoOffset, picture.key,
             picture.data);
    }
    held.clear();
    heldBytes = 0;
}

} // namespace Ravik
