// Runs of the built program on sources that misbehave: a disk that fails part way, a
// path swapped for a FIFO, a sparse file, a file crafted to make the scan past damage
// slow. None may hang, take much longer than a read of the file, or end as a success
// that lost data.
#include "support/EnhancedFlv.h"
#include "support/FlvBuilder.h"
#include "support/MeasuredRun.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;
namespace fs = boost::filesystem;

// Under AddressSanitizer the peak memory is mostly the sanitizer's own (shadow memory for
// every byte the program touches), not the program's: memory bounds are checked in the
// ordinary build only.
#if defined(__SANITIZE_ADDRESS__)
const bool memoryMeasured = false;
#else
const bool memoryMeasured = true;
#endif
const long memoryBound = 64l << 20;

const std::uint8_t pcmFormat = 0x3E; // linear PCM, little-endian, 44 kHz, 16 bits, mono

// The samples of PCM tag number index: a pattern that tells the tags apart.
ByteVector PcmSamples(std::size_t index, std::size_t size)
{
    ByteVector samples(size);
    for (std::size_t i = 0; i < size; ++i) {
        samples[i] = static_cast<std::uint8_t>(1 + (index * 7 + i * 13) % 251);
    }
    return samples;
}

// tags PCM tags of size sample bytes each.
void AppendPcmTags(FlvBuilder& flv, std::size_t first, std::size_t tags, std::size_t size)
{
    for (std::size_t i = first; i < first + tags; ++i) {
        flv.Audio(pcmFormat, PcmSamples(i, size), static_cast<std::uint32_t>(i));
    }
}

ByteVector PcmStream(std::size_t first, std::size_t tags, std::size_t size)
{
    ByteVector all;
    for (std::size_t i = first; i < first + tags; ++i) {
        const ByteVector samples = PcmSamples(i, size);
        all.insert(all.end(), samples.begin(), samples.end());
    }
    return all;
}

const std::size_t wavHeaderSize = 44;

ByteVector WavSamples(const std::string& path)
{
    const ByteVector wav = ReadFile(path);
    return wav.size() < wavHeaderSize ? ByteVector() : ByteVector(wav.begin() + wavHeaderSize, wav.end());
}

bool IsPrefix(const ByteVector& prefix, const ByteVector& of)
{
    return prefix.size() <= of.size() && std::equal(prefix.begin(), prefix.end(), of.begin());
}

// A small ext2 file system in an image file, holding the files of a folder, mounted
// read-only through a loop device whose end can be cut off later: the file system then
// reads the blocks past the cut as a failing disk does, with EIO. Needs root; where
// something is refused, Ready() is false and Reason() says what.
class FailingDisk {
public:
    FailingDisk(const std::string& workDir, const std::string& contents) : image(workDir + "/disk.img"),
                                                                           mountPoint(workDir + "/mnt")
    {
        fs::create_directory(mountPoint);
        if (!Run("mkfs.ext2 -q -F -b 4096 -d '" + contents + "' '" + image + "' 16M")) {
            return;
        }
        const ProcessResult loop = RunShell("losetup -f --show '" + image + "' 2>&1");
        if (loop.exitCode != 0 || loop.output.rfind("/dev/", 0) != 0) {
            reason = "losetup: " + loop.output;
            return;
        }
        device = loop.output.substr(0, loop.output.find('\n'));
        if (mount(device.c_str(), mountPoint.c_str(), "ext2", MS_RDONLY, nullptr) != 0) {
            reason = std::string("mount: ") + std::strerror(errno);
            return;
        }
        mounted = true;
    }
    ~FailingDisk()
    {
        if (mounted) {
            umount(mountPoint.c_str());
        }
        if (!device.empty()) {
            RunShell("losetup -d " + device);
        }
    }
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    bool Ready() const { return mounted; }
    const std::string& Reason() const { return reason; }
    std::string File(const std::string& name) const { return mountPoint + "/" + name; }

    // Cuts the disk where the file's block holding offset lies, so that the file reads
    // up to there and fails from there on. False (and Reason()) where that cannot be done.
    bool FailFrom(const std::string& name, std::uint64_t offset)
    {
        const std::uint64_t logical = offset / 4096;
        const std::uint64_t first = PhysicalBlock(name, 0);
        const std::uint64_t cut = PhysicalBlock(name, logical);
        const std::uint64_t last = PhysicalBlock(name, fs::file_size(File(name)) / 4096 - 1);
        // The file lies in order on the disk (a fresh file system): the cut splits it there.
        if (first == 0 || !(first < cut && cut < last)) {
            reason = "the file is not laid out in order on the disk";
            return false;
        }
        if (truncate(image.c_str(), static_cast<off_t>(cut * 4096)) != 0
            || !Run("losetup -c " + device)) {
            reason = "cannot cut the disk: " + reason;
            return false;
        }
        return true;
    }

private:
    bool Run(const std::string& command)
    {
        const ProcessResult result = RunShell(command + " 2>&1");
        if (result.exitCode != 0) {
            reason = command + ": " + result.output;
        }
        return result.exitCode == 0;
    }
    std::uint64_t PhysicalBlock(const std::string& name, std::uint64_t logical)
    {
        const ProcessResult result =
            RunShell("debugfs -R 'bmap /" + name + " " + std::to_string(logical) + "' '" + image + "' 2>/dev/null");
        return result.exitCode == 0 ? std::strtoull(result.output.c_str(), nullptr, 10) : 0;
    }

    std::string image;
    std::string mountPoint;
    std::string device;
    bool mounted = false;
    std::string reason;
};

struct FailingReadCase {
    const char* name;
    std::uint64_t holeBytes; // a hole after the first tags: the file is read, not mapped
};

class FailingReadTest : public ::testing::TestWithParam<FailingReadCase> {};

// The disk fails in the middle of the file: one error line naming the source and the
// system's reason, exit 1, and the output holds the samples read before the failure.
TEST_P(FailingReadTest, ReadErrorEndsTheRunAsAnErrorKeepingWhatWasRead)
{
    TempDir dir;
    const std::string contents = dir.File("contents");
    fs::create_directory(contents);
    const std::size_t tags = 1500;
    const std::size_t size = 4000;
    FlvBuilder flv;
    AppendPcmTags(flv, 0, 10, size);
    if (GetParam().holeBytes != 0) {
        flv.Raw(ByteVector(GetParam().holeBytes, 0));
    }
    AppendPcmTags(flv, 10, tags - 10, size);
    flv.WriteTo(contents + "/clip.flv");
    const std::uint64_t fileSize = flv.Bytes().size();

    FailingDisk disk(dir.Path(), contents);
    if (!disk.Ready()) {
        GTEST_SKIP() << "No file system on a loop device here (it needs root): " << disk.Reason();
    }
    ASSERT_TRUE(disk.FailFrom("clip.flv", fileSize * 2 / 3)) << disk.Reason();
    const std::string out = dir.File("out");
    fs::create_directory(out);
    // A time limit: mapping pages that the disk fails to read must not hang the run.
    const MeasuredResult result = RunMeasured(TESSARAVINE_EXECUTABLE, {"-a", "-d", out, disk.File("clip.flv")}, 30);

    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("Error: Cannot read " + disk.File("clip.flv") + ": Input/output error."),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("Finished."), std::string::npos) << result.output;
    const ByteVector samples = WavSamples(out + "/clip.wav");
    const ByteVector all = PcmStream(0, tags, size);
    EXPECT_TRUE(IsPrefix(samples, all));
    EXPECT_GT(samples.size(), all.size() / 3);
    EXPECT_LT(samples.size(), all.size() * 3 / 4);
    EXPECT_EQ(ListDirectory(out), std::vector<std::string>{"clip.wav"});
}

INSTANTIATE_TEST_SUITE_P(Readings, FailingReadTest,
                         ::testing::Values(FailingReadCase{"Mapped", 0}, FailingReadCase{"Blocks", 1 << 20}),
                         [](const ::testing::TestParamInfo<FailingReadCase>& info) { return info.param.name; });

// The path is swapped between a source and a FIFO with no writer while runs start: each
// run reads the source or refuses the FIFO, none waits for a writer.
TEST(SwappedSourceTest, FifoSwappedInNeverHangsTheRun)
{
    TempDir dir;
    FlvBuilder flv;
    AppendPcmTags(flv, 0, 10, 100);
    flv.WriteTo(dir.File("real.flv"));
    const std::string source = dir.File("clip.flv");
    ASSERT_EQ(link(dir.File("real.flv").c_str(), source.c_str()), 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (bool fifo = true; !stop; fifo = !fifo) {
            const std::string next = dir.File("next");
            if (fifo ? mkfifo(next.c_str(), 0600) == 0 : link(dir.File("real.flv").c_str(), next.c_str()) == 0) {
                std::rename(next.c_str(), source.c_str());
            }
        }
    });
    int read = 0;
    int refused = 0;
    for (int run = 0; run < 150; ++run) {
        const MeasuredResult result = RunMeasured(TESSARAVINE_EXECUTABLE, {"-a", "-o", "-d", dir.Path(), source}, 5);
        if (result.signal != 0) {
            ADD_FAILURE() << "run " << run << " hung on the FIFO:\n" << result.output;
            break;
        }
        if (result.exitCode == 0) {
            ++read;
        } else {
            EXPECT_NE(result.output.find("Cannot read " + source + ": Not a regular file."), std::string::npos)
                << result.output;
            ++refused;
        }
    }
    stop = true;
    swapper.join();
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

// A 12 GiB file holding 8 KiB: the holes hold no tag, the scan goes on where data is.
TEST(SparseSourceTest, HolesAreSkippedAsDamageWithoutReadingThem)
{
    TempDir dir;
    const std::string source = dir.File("clip.flv");
    FlvBuilder head;
    AppendPcmTags(head, 0, 4, 1000);
    FlvBuilder tail;
    AppendPcmTags(tail, 4, 4, 1000);
    const ByteVector tailTags(tail.Bytes().begin() + 13, tail.Bytes().end()); // without the file header
    const std::uint64_t tailOffset = (std::uint64_t{12} << 30) - tailTags.size();
    head.WriteTo(source);
    {
        std::fstream file(source, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(tailOffset));
        file.write(reinterpret_cast<const char*>(tailTags.data()), static_cast<std::streamsize>(tailTags.size()));
    }
    struct stat status;
    ASSERT_EQ(stat(source.c_str(), &status), 0);
    ASSERT_LT(status.st_blocks * 512, 1 << 20) << "the file system here makes no holes";

    const MeasuredResult result = RunMeasured(TESSARAVINE_EXECUTABLE, {"-a", "-d", dir.Path(), source}, 60);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_LT(result.seconds, 1.0);
    EXPECT_NE(result.output.find("Skipped " + std::to_string(tailOffset - head.Bytes().size()) + " damaged bytes at offset " + std::to_string(head.Bytes().size())),
              std::string::npos)
        << result.output;
    EXPECT_EQ(WavSamples(dir.File("clip.wav")), PcmStream(0, 8, 1000));
}

// Every 11 bytes a header that a scan must check against the bytes at its stated end,
// megabytes further on: the scan costs a few times a read of the file, as one over
// random bytes does, not a system call per candidate.
TEST(ScanCostTest, CandidatesAfterDamageCostAboutAReadOfThem)
{
    TempDir dir;
    const std::size_t size = 64 << 20;
    const auto write = [&](const std::string& path, bool crafted) {
        FlvBuilder flv;
        AppendPcmTags(flv, 0, 1, 100);
        ByteVector rest(size);
        std::uint32_t random = 12345;
        for (std::size_t i = 0; i + 11 <= size; i += 11) {
            random = random * 1103515245 + 12345;
            // Ends on another candidate, whose first bytes are no PreviousTagSize of the file.
            const std::uint32_t dataSize = 11 * (50000 + (random >> 8) % 700000);
            const std::uint8_t header[11] = {8, static_cast<std::uint8_t>(dataSize >> 16),
                                             static_cast<std::uint8_t>(dataSize >> 8),
                                             static_cast<std::uint8_t>(dataSize), 0, 0, 0, 0, 0, 0, 0};
            for (std::size_t j = 0; j < 11; ++j) {
                rest[i + j] = crafted ? header[j] : static_cast<std::uint8_t>(random >> (j % 4 * 8));
            }
        }
        flv.Raw(rest);
        AppendPcmTags(flv, 1, 1, 100); // where the scan finds the tags again
        flv.WriteTo(path);
    };
    write(dir.File("crafted.flv"), true);
    write(dir.File("random.flv"), false);
    // The fastest of three runs each: the machine may be busy with other work.
    const auto fastest = [](const std::string& path) {
        MeasuredResult best;
        for (int run = 0; run < 3; ++run) {
            const MeasuredResult result = RunMeasured(TESSARAVINE_EXECUTABLE, {path}, 120);
            if (run == 0 || result.seconds < best.seconds) {
                best = result;
            }
        }
        return best;
    };
    const MeasuredResult random = fastest(dir.File("random.flv"));
    const MeasuredResult crafted = fastest(dir.File("crafted.flv"));
    ASSERT_EQ(random.exitCode, 0) << random.output;
    ASSERT_EQ(crafted.exitCode, 0) << crafted.output;
    EXPECT_NE(crafted.output.find("Skipped "), std::string::npos) << crafted.output;
    EXPECT_LT(crafted.seconds, 10 * std::max(random.seconds, 0.05))
        << "crafted: " << crafted.seconds << " s, random bytes: " << random.seconds << " s";
    EXPECT_TRUE(!memoryMeasured || crafted.maxResidentBytes < memoryBound) << crafted.maxResidentBytes << " bytes";
}

} // namespace
} // namespace Ravik

namespace Ravik {
namespace {

using namespace Ravik::Test;

// One MP3 frame, then millions of empty MP3 tags: none may be kept in memory, whatever
// is extracted.
TEST(MemoryBoundTest, EmptyMp3PacketsAreNotHeldBack)
{
    TempDir dir;
    const std::string source = dir.File("clip.flv");
    ByteVector frame(417, 0); // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz
    const std::uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
    std::copy(header, header + 4, frame.begin());
    FlvBuilder flv;
    flv.Audio(0x2F, frame, 0);
    for (std::uint32_t i = 0; i < 2600000; ++i) {
        flv.Audio(0x2F, {}, i / 100);
    }
    flv.WriteTo(source);
    const std::vector<std::vector<std::string>> switchSets = {{"-a"}, {"-a", "-t"}, {}};
    for (const std::vector<std::string>& switches : switchSets) {
        std::vector<std::string> arguments = switches;
        arguments.insert(arguments.end(), {"-o", "-d", dir.Path(), source});
        const MeasuredResult result = RunMeasured(TESSARAVINE_EXECUTABLE, arguments, 120);
        const std::string name = switches.empty() ? "no switch" : switches.back();
        EXPECT_EQ(result.exitCode, 0) << name << ": " << result.output;
        EXPECT_TRUE(!memoryMeasured || result.maxResidentBytes < memoryBound) << result.maxResidentBytes << " bytes, " << name;
        if (!switches.empty()) {
            EXPECT_EQ(ReadFile(dir.File("clip.mp3")), frame) << name;
        }
    }
}

// A variable-rate MP3 stream of 9 million small frames: its seek table keeps a bounded
// sample of their offsets, not one per frame.
TEST(MemoryBoundTest, LongVbrMp3KeepsABoundedSeekTable)
{
    TempDir dir;
    const std::string source = dir.File("clip.flv");
    // MPEG-2 Layer III, 24 kHz, mono: 48 bytes at 16 kbit/s, 24 bytes at 8 kbit/s.
    const auto mpegFrame = [](std::uint8_t bitRateIndex, std::size_t length) {
        ByteVector frame(length, 0);
        frame[0] = 0xFF;
        frame[1] = 0xF3;
        frame[2] = static_cast<std::uint8_t>(bitRateIndex << 4 | 1 << 2);
        frame[3] = 0xC0;
        return frame;
    };
    const ByteVector slow = mpegFrame(1, 24);
    ByteVector tagFrames;
    for (int i = 0; i < 10000; ++i) {
        tagFrames.insert(tagFrames.end(), slow.begin(), slow.end());
    }
    FlvBuilder flv;
    flv.Audio(0x22, mpegFrame(2, 48), 0);
    const std::uint32_t tags = 900;
    for (std::uint32_t i = 0; i < tags; ++i) {
        flv.Audio(0x22, tagFrames, 1 + i * 10000 * 24);
    }
    flv.WriteTo(source);
    const MeasuredResult result = RunMeasured(TESSARAVINE_EXECUTABLE, {"-a", "-d", dir.Path(), source}, 120);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(!memoryMeasured || result.maxResidentBytes < memoryBound) << result.maxResidentBytes << " bytes";
    const ByteVector mp3 = ReadFile(dir.File("clip.mp3"));
    // The Xing frame (MPEG-2, 24 kHz: 192 bytes; side information 9 bytes), then the frames.
    ASSERT_EQ(mp3.size(), 192 + 48 + std::uint64_t{tags} * tagFrames.size());
    const std::size_t xing = 4 + 9;
    ASSERT_EQ(ByteVector(mp3.begin() + xing, mp3.begin() + xing + 4), (ByteVector{'X', 'i', 'n', 'g'}));
    const std::uint32_t frames = std::uint32_t{mp3[xing + 8]} << 24 | std::uint32_t{mp3[xing + 9]} << 16
                                 | std::uint32_t{mp3[xing + 10]} << 8 | mp3[xing + 11];
    EXPECT_EQ(frames, 1 + tags * 10000u);
    // Entry i: 256 * (the offset of frame frames * i / 100) / byte count, within a step.
    for (int i = 1; i < 100; ++i) {
        const double k = static_cast<double>(frames) * (i / 100.0);
        const double expected = (48 + 24 * (k - 1)) / static_cast<double>(mp3.size() - 192) * 256.0;
        EXPECT_NEAR(mp3[xing + 16 + static_cast<std::size_t>(i)], std::floor(expected), 1.0) << "entry " << i;
    }
}

// Multitrack VP9 messages of empty pictures in 16 tracks, 12 million pictures in all:
// memory holds a bounded part of their times, with and without timecode files, and the
// timecode files list every picture.
TEST(MemoryBoundTest, FloodOfTinyPicturesKeepsBoundedMemory)
{
    TempDir dir;
    const std::string source = dir.File("clip.flv");
    const std::uint8_t trackCount = 16;
    const std::uint32_t tags = 750000;
    std::vector<EnhancedFlv::Track> tracks;
    for (std::uint8_t id = 0; id < trackCount; ++id) {
        tracks.push_back({"vp09", id, {}});
    }
    const ByteVector body = EnhancedFlv::VideoMultitrackTag(EnhancedFlv::InterFrame, EnhancedFlv::ManyTracks,
                                                         EnhancedFlv::CodedFrames, "vp09", tracks);
    {
        FlvBuilder flv;
        for (std::uint32_t i = 0; i < tags; ++i) {
            flv.Tag(9, i * 40, body);
        }
        flv.WriteTo(source);
    }
    const std::vector<std::vector<std::string>> switchSets = {{}, {"-v", "-t"}};
    for (const std::vector<std::string>& switches : switchSets) {
        const std::string name = switches.empty() ? "no switch" : "-v -t";
        const std::string out = dir.File(switches.empty() ? "plain" : "timed");
        fs::create_directories(out);
        std::vector<std::string> arguments = switches;
        arguments.insert(arguments.end(), {"-o", "-d", out, source});
        const MeasuredResult result = RunMeasured(TESSARAVINE_EXECUTABLE, arguments, 240);
        EXPECT_EQ(result.exitCode, 0) << name << ": " << result.output;
        EXPECT_NE(result.output.find("True Frame Rate: 25 (25/1)"), std::string::npos) << name << ": " << result.output;
        EXPECT_TRUE(!memoryMeasured || result.maxResidentBytes < memoryBound)
            << result.maxResidentBytes << " bytes, " << name;
    }
    for (const char* stream : {"clip.txt", "clip.track15.txt"}) {
        std::ifstream timecodes(dir.File("timed") + "/" + stream);
        std::string line;
        ASSERT_TRUE(std::getline(timecodes, line)) << stream;
        EXPECT_EQ(line, "# timecode format v2") << stream;
        std::uint32_t lines = 0;
        bool everyPicture = true;
        while (std::getline(timecodes, line)) {
            everyPicture = everyPicture && std::stol(line) == 40l * lines;
            ++lines;
        }
        EXPECT_EQ(lines, tags) << stream;
        EXPECT_TRUE(everyPicture) << stream;
    }
}

} // namespace
} // namespace Ravik
