#pragma once

#include "flv/TagPlausibility.h"
#include "util/ByteVector.h"
#include "util/InputFile.h"

#include <cstddef>
#include <cstdint>

namespace Ravik {

// Finds where the tags start again after damage: one linear pass over the bytes for a
// plausible tag header (or another file's header) that the bytes after it confirm. A
// tag is confirmed when, at its stated size, a PreviousTagSize of the file's habit and
// another plausible header follow, or the end of the file; when the file's
// PreviousTagSize values follow no habit, by the next two headers instead.
class TagScanner {
public:
    static constexpr std::size_t windowSize = 512 * 1024;

    // input and habit must outlive the scanner. streamId: the file's (the first tag's).
    TagScanner(InputFile& input, std::uint64_t fileLength, const PreviousTagSizeHabit& habit, std::uint32_t streamId);

    // The first offset at or after from where a confirmed header starts, or fileLength
    // when none does, or when input shows that the file shrank or failed (ReadPastEnd).
    // Moves input's position anywhere. The bytes after a candidate are read without a
    // system call each (InputFile::PeekAt).
    std::uint64_t FindNext(std::uint64_t from);

private:
    bool IsConfirmedAt(std::size_t index);
    bool IsConfirmedTag(std::uint64_t offset, const std::uint8_t* header);
    bool IsConfirmedFileHeader(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);
    // A header that may start at offset: a plausible tag header, or a file header.
    bool IsHeaderAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) const;
    // Copies up to count bytes from offset, from the window when it holds them; returns how many.
    std::size_t BytesAt(std::uint64_t offset, std::uint8_t* data, std::size_t count);
    void LoadWindow(std::uint64_t offset);

    InputFile& input;
    const std::uint64_t fileLength;
    const PreviousTagSizeHabit& habit;
    const std::uint32_t streamId;
    ByteVector window;
    std::uint64_t windowStart = 0;
    std::size_t windowLength = 0;
};

} // namespace Ravik
