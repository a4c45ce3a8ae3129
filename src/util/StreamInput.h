#pragma once

#include "util/SourceLength.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Ravik {

// A source that cannot seek (a pipe, a socket), read front to back in large reads into
// one buffer that holds the bytes from the oldest one the reader may still ask for
// (Release) to the last one received. Looking ahead reads on; looking back is served
// from the buffer, never by a seek, so memory stays as small as the reader's reach.
// The stream ends when stop is set (by a signal handler): a wait for more bytes looks at
// it a few times a second.
class StreamInput : public SourceLength::Growth {
public:
    static constexpr std::size_t readSize = 1024 * 1024;
    // The most the buffer holds: the walk looks back to the start of the tag it reads (up
    // to 16 MiB long), a scan past damage from its 512 KiB window ahead by up to two tags.
    static constexpr std::size_t maxHeld = 40 * 1024 * 1024;

    // descriptor stays open (standard input). stop must outlive the object.
    StreamInput(int descriptor, const volatile std::sig_atomic_t& stop);

    StreamInput(const StreamInput&) = delete;
    StreamInput& operator=(const StreamInput&) = delete;

    // Offset just past the last byte received.
    std::uint64_t Received() const { return bufferOffset + filled; }
    // The stream has ended (or failed, or was stopped): nothing more will be received.
    bool Ended() const { return ended; }
    // The system's error number of a failed read, or 0.
    int Failure() const { return failure; }

    // Reads on until the bytes before end are received or the stream ends; true when they are.
    bool Extend(std::uint64_t end);
    // Copies bytes from offset into data: all count of them (fewer only where the stream
    // ends) when whole, else what is received, reading on only when nothing from offset is.
    // Returns how many. Bytes no longer held (released, or maxHeld behind) read as none.
    std::size_t CopyAt(std::uint64_t offset, std::uint8_t* data, std::size_t count, bool whole);

    std::uint64_t Await(std::uint64_t end) override;

    // Bytes held now (for tests: the memory the look-back costs).
    std::size_t Capacity() const { return capacity; }

private:
    // One read into the buffer, made room for first; false once the stream has ended.
    bool ReadMore();
    void MakeRoom();

    const int descriptor;
    const volatile std::sig_atomic_t& stop;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t capacity = 0;
    std::size_t filled = 0;
    std::uint64_t bufferOffset = 0; // stream offset of buffer[0]; bytes before released may be dropped
    bool ended = false;
    int failure = 0;
};

} // namespace Ravik
