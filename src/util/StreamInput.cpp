#include "util/StreamInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace Ravik {

namespace {

const int stopCheckMilliseconds = 200;

} // namespace

StreamInput::StreamInput(int descriptor, const volatile std::sig_atomic_t& stop) : descriptor(descriptor), stop(stop)
{
#ifdef F_SETPIPE_SZ
    // A larger pipe: fewer, larger reads, and a writer that waits less often. Refused
    // beyond the system's limit, or for a socket: the pipe keeps its size.
    if (fcntl(descriptor, F_GETPIPE_SZ) > 0 && fcntl(descriptor, F_GETPIPE_SZ) < static_cast<int>(readSize)) {
        fcntl(descriptor, F_SETPIPE_SZ, static_cast<int>(readSize));
    }
#endif
}

bool StreamInput::Extend(std::uint64_t end)
{
    while (Received() < end && ReadMore()) {
    }
    return Received() >= end;
}

std::uint64_t StreamInput::Await(std::uint64_t end)
{
    Extend(end);
    return Received();
}

std::size_t StreamInput::CopyAt(std::uint64_t offset, std::uint8_t* data, std::size_t count, bool whole)
{
    if (whole) {
        Extend(offset + count);
    } else if (Received() <= offset) {
        Extend(offset + 1);
    }
    if (offset < bufferOffset || offset >= Received()) {
        return 0;
    }
    const std::size_t from = static_cast<std::size_t>(offset - bufferOffset);
    const std::size_t got = std::min(count, filled - from);
    std::memcpy(data, buffer.get() + from, got);
    return got;
}

void StreamInput::MakeRoom()
{
    if (capacity - filled >= readSize) {
        return;
    }
    // The bytes the reader is done with go first; the rest moves to the front. Beyond
    // maxHeld the oldest go too, released or not: the reader reaches back far less than
    // that, unless a damaged header sends it far ahead of what it released.
    std::uint64_t keepFrom = released;
    if (Received() + readSize > maxHeld && Received() + readSize - maxHeld > keepFrom) {
        keepFrom = Received() + readSize - maxHeld;
    }
    const std::size_t drop = static_cast<std::size_t>(
        std::min<std::uint64_t>(filled, keepFrom > bufferOffset ? keepFrom - bufferOffset : 0));
    if (drop != 0) {
        std::memmove(buffer.get(), buffer.get() + drop, filled - drop);
        filled -= drop;
        bufferOffset += drop;
    }
    // Grown too once what is kept fills half of it, so that a byte is moved about once
    // at most; never past what maxHeld needs.
    const bool halfFull = filled > capacity / 2 && capacity * 2 <= maxHeld + readSize;
    if (capacity - filled >= readSize && !halfFull) {
        return;
    }
    const std::size_t grown = std::max(std::min(capacity * 2, maxHeld + readSize), filled + readSize);
    if (grown <= capacity) {
        return;
    }
    std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[grown]);
    if (filled != 0) {
        std::memcpy(bigger.get(), buffer.get(), filled);
    }
    buffer = std::move(bigger);
    capacity = grown;
}

bool StreamInput::ReadMore()
{
    if (ended) {
        return false;
    }
    MakeRoom();
    for (;;) {
        // Waits in short slices: a stop signal that comes just before a wait cannot leave
        // it waiting for a stream that has stalled. Also waits for a non-blocking descriptor.
        struct pollfd ready = {descriptor, POLLIN, 0};
        const int polled = poll(&ready, 1, stopCheckMilliseconds);
        if (stop != 0) {
            ended = true;
            return false;
        }
        if (polled == 0 || (polled < 0 && errno == EINTR)) {
            continue;
        }
        const ssize_t got = read(descriptor, buffer.get() + filled, capacity - filled);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (got < 0) {
            failure = errno;
        }
        ended = true;
        return false;
    }
}

} // namespace Ravik
