// Mp4Writer's fragmented file, for a source whose end is not known:
//   ftyp | moov (the tracks, no samples; mvex) | moof | mdat | moof | mdat ...
// Every sample states its duration and size (its flags and composition offset where they
// differ) in its trun.
// The index comes with the first fragment, when every track's first times are known. Each
// fragment goes to the file as it is complete, so that the file being written plays up
// to its last fragment.
#include "container/Mp4Writer.h"
#include "util/ByteOrder.h"
#include "util/OutputFile.h"

#include <algorithm>

namespace Ravik {

namespace {

// trun flags: the fields present
constexpr std::uint32_t dataOffsetPresent = 0x000001;
constexpr std::uint32_t durationPresent = 0x000100;
constexpr std::uint32_t sizePresent = 0x000200;
constexpr std::uint32_t flagsPresent = 0x000400;
constexpr std::uint32_t offsetPresent = 0x000800;
// tfhd flags: one flags field for every sample of the traf; the data offsets count from the moof
constexpr std::uint32_t defaultFlagsPresent = 0x000020;
constexpr std::uint32_t baseIsMoof = 0x020000;
// Audio alone: a fragment of at least a second and this many bytes, or of at most 5 seconds.
constexpr std::size_t audioFragmentBytes = 64 * 1024;
constexpr std::int64_t longestAudioFragment = 5;
// Sample flags: depends on no other sample; depends on others and is no sync sample.
constexpr std::uint32_t syncSample = 0x02000000;
constexpr std::uint32_t otherSample = 0x01010000;

} // namespace

bool Mp4Writer::EndsFragment(const Track& track, std::int64_t dts, bool key) const
{
    if (fragmentBytes == 0) {
        return false;
    }
    if (fragmentBytes >= fragmentLimit) {
        return true;
    }
    // The first video track leads; without video, the first track with samples.
    const Track* lead = nullptr;
    for (const std::unique_ptr<Track>& candidate : tracks) {
        if (IsVideo(candidate->format.codec)) {
            lead = candidate.get();
            break;
        }
    }
    if (lead == nullptr) {
        for (const std::unique_ptr<Track>& candidate : tracks) {
            if (candidate->started) {
                lead = candidate.get();
                break;
            }
        }
    }
    if (lead != &track) {
        return false;
    }
    if (IsVideo(track.format.codec)) {
        return key && !track.fragmentSamples.empty();
    }
    const std::int64_t start = track.fragmentSamples.empty() ? dts : track.fragmentSamples.front().decodeTime;
    const std::int64_t second = track.timescale;
    return dts - start >= second && (fragmentBytes >= audioFragmentBytes || dts - start >= longestAudioFragment * second);
}

void Mp4Writer::AddToFragment(Track& track, ByteSpan data, std::int64_t dts, std::int64_t pts, bool key)
{
    if (EndsFragment(track, dts, key)) {
        WriteFragment();
    }
    ++track.samples;
    track.fragmentSamples.push_back({dts, static_cast<std::uint32_t>(data.size()),
                                     static_cast<std::uint32_t>(std::min<std::int64_t>(pts - dts, INT32_MAX)), key});
    track.fragmentData.insert(track.fragmentData.end(), data.begin(), data.end());
    fragmentBytes += data.size();
}

// PCM and G.711: in a fragment a packet is one sample of as many ticks as it has frames,
// so that a reader takes it whole (one sample a frame would be a packet a frame).
void Mp4Writer::AddPcmToFragment(Track& track, ByteSpan data, std::uint32_t frames)
{
    const std::int64_t dts = track.firstDecode + static_cast<std::int64_t>(track.samples);
    if (EndsFragment(track, dts, true)) {
        WriteFragment();
    }
    track.samples += frames;
    track.lastStep = frames;
    track.latest = dts + frames - 1;
    track.fragmentSamples.push_back({dts, static_cast<std::uint32_t>(data.size()), 0, true});
    track.fragmentData.insert(track.fragmentData.end(), data.begin(), data.end());
    fragmentBytes += data.size();
}

void Mp4Writer::WriteMovieOnce()
{
    if (movieWritten) {
        return;
    }
    movieWritten = true;
    for (const std::unique_ptr<Track>& track : tracks) {
        track->decodeBase = track->started ? std::min<std::int64_t>(0, track->firstDecode) : 0;
    }
    WriteFileType();
    Mp4Boxes moov;
    BuildMovie(moov, 0, false);
    moov.WriteTo(output);
}

// moof { mfhd: sequence number 4 | traf { tfhd: track id 4 [| default flags 4] | tfdt (version 1): base decoding time 8 | trun: count 4 | data offset 4 |
//   per sample duration 4 | size 4 [| flags 4] [| composition offset 4] } ... }
// Each track's samples lie together in the mdat that follows, in the order of the trafs.
void Mp4Writer::BuildFragment(Mp4Boxes& moof, std::uint32_t headerSize) const
{
    moof.Begin("moof");
    moof.BeginFull("mfhd", 0, 0);
    moof.U32(fragments);
    moof.End();
    std::uint64_t dataOffset = headerSize + 8;
    std::uint32_t trackId = 0;
    for (const std::unique_ptr<Track>& owned : tracks) {
        const Track& track = *owned;
        ++trackId;
        const std::size_t count = track.fragmentSamples.size();
        if (count == 0) {
            continue;
        }
        moof.Begin("traf");
        // Audio, whose frames are all sync samples, states their flags once.
        const bool allSync = std::all_of(track.fragmentSamples.begin(), track.fragmentSamples.end(),
                                         [](const FragmentSample& sample) { return sample.key; });
        moof.BeginFull("tfhd", 0, baseIsMoof | (allSync ? defaultFlagsPresent : 0));
        moof.U32(trackId);
        if (allSync) {
            moof.U32(syncSample);
        }
        moof.End();
        const std::int64_t first = track.fragmentSamples.front().decodeTime;
        moof.BeginFull("tfdt", 1, 0);
        moof.U64(static_cast<std::uint64_t>(std::max<std::int64_t>(0, first - track.decodeBase)));
        moof.End();
        const bool offsets = std::any_of(track.fragmentSamples.begin(), track.fragmentSamples.end(),
                                         [](const FragmentSample& sample) { return sample.offset != 0; });
        const std::uint32_t fields = durationPresent | sizePresent | (allSync ? 0 : flagsPresent) | (offsets ? offsetPresent : 0);
        moof.BeginFull("trun", 0, dataOffsetPresent | fields);
        moof.U32(static_cast<std::uint32_t>(count));
        moof.U32(static_cast<std::uint32_t>(dataOffset));
        for (std::size_t i = 0; i < count; ++i) {
            const FragmentSample& sample = track.fragmentSamples[i];
            const std::int64_t next = i + 1 < count ? track.fragmentSamples[i + 1].decodeTime
                                                    : sample.decodeTime + std::max<std::int64_t>(1, track.lastStep);
            moof.U32(static_cast<std::uint32_t>(std::min<std::int64_t>(next - sample.decodeTime, 0xFFFFFFFF)));
            moof.U32(sample.size);
            if (!allSync) {
                moof.U32(sample.key ? syncSample : otherSample);
            }
            if (offsets) {
                moof.U32(sample.offset);
            }
        }
        moof.End();
        moof.End();
        dataOffset += track.fragmentData.size();
    }
    moof.End();
}

void Mp4Writer::WriteFragment()
{
    WriteMovieOnce();
    if (fragmentBytes == 0) {
        return;
    }
    ++fragments;
    // The trafs' sizes do not depend on the data offsets: built once to learn the moof's
    // size, then with the offsets that follow from it.
    Mp4Boxes sizing;
    BuildFragment(sizing, 0);
    Mp4Boxes moof;
    BuildFragment(moof, static_cast<std::uint32_t>(sizing.Size()));
    moof.WriteTo(output);
    std::uint8_t header[8];
    ByteOrder::PutUInt32BE(header, static_cast<std::uint32_t>(8 + fragmentBytes));
    ByteOrder::PutFourCC(header + 4, "mdat");
    output.Write(header, sizeof header);
    for (const std::unique_ptr<Track>& track : tracks) {
        output.Write(ByteSpan(track->fragmentData));
        track->fragmentData.clear();
        track->fragmentSamples.clear();
    }
    fragmentBytes = 0;
    // Out to the file now: a reader of the growing file sees the whole fragment.
    output.Seek(output.Position());
}

} // namespace Ravik
