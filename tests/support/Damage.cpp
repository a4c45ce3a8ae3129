/*
 * Makes FLV recordings from a seed and damages well-formed ones in known ways. Each damage case
 * pairs the broken bytes with the file a reader should recover, which is put together from the tag
 * spans of the undamaged input and not by reading the broken one. One random generator runs
 * through the whole table, so adding or moving a case that draws from it changes the bytes of the
 * random cases after it.
 */
#include "support/Damage.h"

#include "support/FlvBuilder.h"
#include "support/FlvTags.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace Ravik {
namespace Test {

namespace {

ByteVector RandomBytes(std::size_t count, std::mt19937& random)
{
    ByteVector bytes(count);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// The header and the tags whose bytes (header, body, PreviousTagSize) lie outside [from, to).
ByteVector TagsOutside(const ByteVector& flv, const std::vector<TagSpan>& tags, std::size_t from, std::size_t to)
{
    // Everything before the first tag is kept as it is: the file header and the first
    // PreviousTagSize.
    ByteVector clean(flv.begin(), flv.begin() + static_cast<std::ptrdiff_t>(tags.front().start));
    for (const TagSpan& tag : tags) {
        const std::size_t end = tag.end + 4;
        // Both ranges are half-open, so a tag that merely touches the damage stays. One that loses
        // only its PreviousTagSize counts as damaged and goes.
        if (end <= from || tag.start >= to) {
            clean.insert(clean.end(), flv.begin() + static_cast<std::ptrdiff_t>(tag.start),
                         flv.begin() + static_cast<std::ptrdiff_t>(end));
        }
    }
    return clean;
}

ByteVector Inserted(const ByteVector& flv, std::size_t at, const ByteVector& bytes)
{
    ByteVector damaged = flv;
    damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    return damaged;
}

} // namespace

ByteVector BuiltRecording(std::uint32_t seed, std::uint32_t firstTime, int tags)
{
    const std::uint8_t h263Key = 0x12;
    const std::uint8_t h263Inter = 0x22;
    // PCM little-endian, 5.5 kHz, 8 bit, mono: 200 bytes or more last about as long as the
    // 40 ms to the next tag, so that the audio has no gaps but where damage takes tags.
    const std::uint8_t pcmMono8 = 0x30;
    std::mt19937 random(seed);
    FlvBuilder flv;
    flv.Tag(18, 0, ByteVector(40, 2));
    for (int i = 0; i < tags; ++i) {
        // Tags 7, 307 and 607 get 140000 bytes and the others 200 to 1099. Those indexes are odd,
        // so the large bodies are audio.
        ByteVector body = RandomBytes(i % 300 == 7 ? 140000 : 200 + random() % 900, random);
        // The integer division comes first, so a picture and the audio tag after it share a step:
        // tags 2 and 3 both get firstTime + 40, and the audio then adds 3.
        const std::uint32_t time = firstTime + static_cast<std::uint32_t>(i / 2 * 40);
        if (i % 2 == 0) {
            flv.Video(i % 50 == 0 ? h263Key : h263Inter, body, time);
        } else {
            flv.Audio(pcmMono8, body, time + 3);
        }
    }
    return flv.Bytes();
}

std::vector<DamageCase> DamageTable(const ByteVector& flv, std::uint32_t seed)
{
    const std::vector<TagSpan> tags = WalkTagSpans(flv);
    // The count is tested first, so back() is not called on an empty list. The last test refuses a
    // file with a cut last tag or with bytes after it.
    if (tags.size() < 40 || flv.size() < 600000 || tags.back().end + 4 != flv.size()) {
        throw std::invalid_argument("DamageTable needs a whole file of 40 tags and 600 KB");
    }
    std::mt19937 random(seed);
    // A tag a little into the file, away from the configuration tags at its start.
    auto at = [&tags](std::size_t percent) { return tags[tags.size() * percent / 100].start; };
    std::vector<DamageCase> cases;
    auto hole = [&](const std::string& name, std::size_t start, std::size_t size, bool zeros) {
        ByteVector damaged = flv;
        const ByteVector fill = zeros ? ByteVector(size, 0) : RandomBytes(size, random);
        // Overwrites in place, so the file keeps its length and the tags after the hole keep their
        // offsets.
        std::copy(fill.begin(), fill.end(), damaged.begin() + static_cast<std::ptrdiff_t>(start));
        cases.push_back({name, damaged, TagsOutside(flv, tags, start, start + size)});
    };
    hole("zero hole of 100 B", at(20), 100, true);
    hole("zero hole of 200 KB", at(30), 200000, true);
    hole("random hole of 100 B", at(25), 100, false);
    hole("random hole of 5 KB", at(50), 5000, false);
    hole("random hole of 200 KB", at(10), 200000, false);

    // An insertion at the start of a tag splits none, so the file to recover is the whole input.
    cases.push_back({"random bytes inserted", Inserted(flv, at(40), RandomBytes(333, random)), flv});
    cases.push_back({"4 KB of zeros inserted", Inserted(flv, at(60), ByteVector(4096, 0)), flv});
    const ByteVector fileHeader(flv.begin(), flv.begin() + static_cast<std::ptrdiff_t>(tags.front().start));
    cases.push_back({"second file header inserted", Inserted(flv, at(45), fileHeader), flv});

    const std::size_t index = tags.size() / 2;
    // The cut runs from inside one tag header to inside the header three tags later, joining two
    // partial headers. Four tags are lost: with 40 tags, those with index 20 to 23.
    const std::size_t cutFrom = tags[index].start + 5;
    const std::size_t cutTo = tags[index + 3].start + 7;
    ByteVector cut = flv;
    cut.erase(cut.begin() + static_cast<std::ptrdiff_t>(cutFrom), cut.begin() + static_cast<std::ptrdiff_t>(cutTo));
    cases.push_back({"byte range cut out", cut, TagsOutside(flv, tags, cutFrom, cutTo)});

    const TagSpan& oversized = tags[tags.size() * 70 / 100];
    ByteVector huge = flv;
    // Bytes 1 to 3 of a tag header hold the body size.
    std::fill(huge.begin() + static_cast<std::ptrdiff_t>(oversized.start + 1),
              huge.begin() + static_cast<std::ptrdiff_t>(oversized.start + 4), 0xFF);
    // A range of one byte at the tag's start is enough to drop this tag alone from the expected
    // file.
    cases.push_back({"tag size 0xFFFFFF", huge, TagsOutside(flv, tags, oversized.start, oversized.start + 1)});
    return cases;
}

ByteVector WithPreviousTagSizes(const ByteVector& flv, std::uint32_t delta, bool zero)
{
    ByteVector changed = flv;
    for (const TagSpan& tag : WalkTagSpans(flv)) {
        // The walk also reports a last tag that has no complete PreviousTagSize after it, and
        // there is nothing to replace there.
        if (tag.end + 4 > changed.size()) {
            break;
        }
        // The exact size is the 11 header bytes plus the body. The sum is unsigned and wraps, so a
        // delta of 0xFFFFFFFF gives one less than the exact size.
        const std::uint32_t value = zero ? 0 : static_cast<std::uint32_t>(tag.end - tag.start) + delta;
        for (int i = 0; i < 4; ++i) {
            changed[tag.end + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        }
    }
    return changed;
}

} // namespace Test
} // namespace Ravik
