#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Ravik {

// A fixed block of bytes that file reads land in and file writes leave from.
// It starts on a page boundary: reading a file into page-aligned memory ran four
// times as fast as into memory 16 bytes past a page boundary, where a plain heap
// block of this size starts (the kernel's copy is slow for some misalignments).
// The bytes are not initialised.
class IOBuffer {
public:
    static const std::size_t alignment = 4096;

    // REQUIRES: size > 0.
    explicit IOBuffer(std::size_t size);

    std::uint8_t* Data() { return data.get(); }
    const std::uint8_t* Data() const { return data.get(); }
    std::size_t Size() const { return size; }

private:
    struct Release {
        void operator()(std::uint8_t* bytes) const;
    };
    std::unique_ptr<std::uint8_t, Release> data;
    std::size_t size;
};

} // namespace Ravik
