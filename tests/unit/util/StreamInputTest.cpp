/*
 * Runs StreamInput on the read end of a pipe while a second thread writes a known pattern into the
 * other end. One test releases old bytes as it advances and watches the buffer's capacity; the
 * other releases nothing and looks back to the start. PatternAt lets the reader check a byte from
 * its offset alone.
 */
#include "util/StreamInput.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <thread>
#include <vector>

#include <unistd.h>

namespace Ravik {
namespace {

// The division by 251 keeps offsets 256 apart from matching: offset 0 gives 0 and offset 256 gives
// 1, so data shifted by a round amount is noticed.
std::uint8_t PatternAt(std::uint64_t offset)
{
    return static_cast<std::uint8_t>(offset * 7 + offset / 251);
}

volatile std::sig_atomic_t noStop = 0;

// A reader that releases as it goes keeps only the bytes it may still look back at, and
// reads every byte where it was, both ahead of what it released and at the end.
TEST(StreamInputTest, LooksBackFromABufferThatStaysSmall)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::uint64_t total = 24 << 20;
    // A pipe holds far less than the 24 MiB sent, so writing and reading on one thread would block
    // for good.
    std::thread writer([&] {
        std::vector<std::uint8_t> chunk(100000);
        for (std::uint64_t at = 0; at < total;) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), total - at));
            for (std::size_t i = 0; i < count; ++i) {
                chunk[i] = PatternAt(at + i);
            }
            for (std::size_t done = 0; done < count;) {
                // A write may take only part of what is offered, so the loop goes on from where it
                // stopped.
                const ssize_t written = write(fds[1], chunk.data() + done, count - done);
                ASSERT_GT(written, 0);
                done += static_cast<std::size_t>(written);
            }
            at += count;
        }
        // Closing the write end is what signals the end of input; without it the request for total
        // + 1 bytes would wait forever.
        close(fds[1]);
    });
    StreamInput stream(fds[0], noStop);
    std::size_t largest = 0;
    std::uint8_t bytes[3000];
    bool same = true;
    for (std::uint64_t offset = 0; offset + sizeof bytes <= total; offset += 40000) {
        // Keeps a window of 300000 bytes: at offset 400000 everything before 100000 is released,
        // and the look back below starts exactly at 100000.
        stream.Release(offset > 300000 ? offset - 300000 : 0);
        // Ahead (reads on), then back at the oldest byte still held.
        ASSERT_EQ(stream.CopyAt(offset + 1000, bytes, sizeof bytes - 1000, true), sizeof bytes - 1000);
        for (std::size_t i = 0; i < sizeof bytes - 1000; ++i) {
            same = same && bytes[i] == PatternAt(offset + 1000 + i);
        }
        const std::uint64_t back = offset > 300000 ? offset - 300000 : 0;
        ASSERT_EQ(stream.CopyAt(back, bytes, sizeof bytes, true), sizeof bytes);
        for (std::size_t i = 0; i < sizeof bytes; ++i) {
            same = same && bytes[i] == PatternAt(back + i);
        }
        largest = std::max(largest, stream.Capacity());
    }
    EXPECT_TRUE(same);
    EXPECT_LE(largest, 2 * StreamInput::readSize + 1000000);
    // The loop stops short of the end, so this request reads the rest. Ended and Received are
    // checked after it for that reason.
    EXPECT_FALSE(stream.Extend(total + 1));
    EXPECT_TRUE(stream.Ended());
    EXPECT_EQ(stream.Received(), total);
    EXPECT_EQ(stream.CopyAt(total - 10, bytes, 100, true), 10u);
    EXPECT_EQ(stream.Failure(), 0);
    writer.join();
    close(fds[0]);
}

// Without releases everything stays: the reader may look back to the start.
TEST(StreamInputTest, KeepsWhatIsNotReleased)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<std::uint8_t> data(3 << 20);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = PatternAt(i);
    }
    std::thread writer([&] {
        for (std::size_t done = 0; done < data.size();) {
            const ssize_t written = write(fds[1], data.data() + done, data.size() - done);
            ASSERT_GT(written, 0);
            done += static_cast<std::size_t>(written);
        }
        close(fds[1]);
    });
    StreamInput stream(fds[0], noStop);
    // Brings in the full 3 MiB before the copy from offset 0, so the first bytes must have
    // survived all the reading.
    EXPECT_TRUE(stream.Extend(data.size()));
    std::uint8_t first[16];
    ASSERT_EQ(stream.CopyAt(0, first, sizeof first, false), sizeof first);
    EXPECT_TRUE(std::equal(first, first + sizeof first, data.begin()));
    writer.join();
    close(fds[0]);
}

} // namespace
} // namespace Ravik
