/*
 * Collects CEA-608 captions from the pictures of a video track and writes one SRT file per channel
 * that holds text. Configure has to come before Picture, which needs the NAL length size to split
 * the units. Pictures arrive in decoding order and wait in a heap; once more than reorderDepth are
 * held, the earliest is decoded. Finish drains the heap, closes the decoder and only then reads
 * its cues.
 */
#include "demux/CaptionRouter.h"

#include "script/CaptionSrt.h"
#include "util/OutputFile.h"

#include <algorithm>

namespace Ravik {

void CaptionRouter::Configure(ByteSpan record, NalCodec recordCodec)
{
    codec = recordCodec;
    lengthSize = NalLengthSizeOf(record, recordCodec);
}

void CaptionRouter::Picture(ByteSpan units, std::int64_t presentationTime)
{
    scratch.clear();
    ReadCaptionPairs(units, lengthSize, codec, scratch);
    Pairs(scratch, presentationTime);
}

void CaptionRouter::Pairs(const std::vector<CaptionPair>& pairs, std::int64_t time)
{
    if (pairs.empty()) {
        // Still a picture: it tells that no earlier one is to come.
        if (held.empty()) {
            return;
        }
    }
    const auto later = [](const Held& a, const Held& b) { return a.time > b.time; };
    held.push_back(Held{time, pairs});
    std::push_heap(held.begin(), held.end(), later);
    if (held.size() > reorderDepth) {
        Release();
    }
}

void CaptionRouter::Release()
{
    const auto later = [](const Held& a, const Held& b) { return a.time > b.time; };
    // Moves the earliest picture to the back; the comparison must be the one Pairs pushes with, or
    // the heap order breaks.
    std::pop_heap(held.begin(), held.end(), later);
    Decode(held.back());
    held.pop_back();
}

void CaptionRouter::Decode(const Held& picture)
{
    // The decoder's time never runs back: a picture at 900 released after one at 1000 is decoded
    // at 1000.
    lastTime = std::max(lastTime, picture.time);
    for (const CaptionPair& pair : picture.pairs) {
        if (pair.type == CaptionPair::field1 || pair.type == CaptionPair::field2) {
            decoder.Decode(pair.type, pair.first, pair.second, lastTime);
        }
    }
}

void CaptionRouter::Finish(std::int64_t end)
{
    while (!held.empty()) {
        Release();
    }
    decoder.Finish(std::max(end, lastTime));
    static const char* const extensions[Cea608Decoder::channels] = {".cc.srt", ".cc2.srt", ".cc3.srt", ".cc4.srt"};
    for (int channel = 0; channel < Cea608Decoder::channels; ++channel) {
        const std::vector<CaptionCue>& cues = decoder.Cues(channel);
        if (cues.empty()) {
            continue;
        }
        // Listed before the file is asked about, so a declined file still leaves its channel here.
        channels.push_back(Channel{"CC" + std::to_string(channel + 1), extensions[channel], cues});
        const std::string path = outputs.PathFor(extensions[channel]);
        if (outputs.CanWriteFile(path)) {
            const std::string srt = CaptionSrt(cues);
            OutputFile file(path);
            file.Write(srt.data(), srt.size());
            file.Close();
        }
    }
}

} // namespace Ravik
