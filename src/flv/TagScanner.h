#pragma once

#include "flv/TagPlausibility.h"
#include "util/ByteVector.h"
#include "util/InputFile.h"
#include "util/SourceLength.h"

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

    // input, length and habit must outlive the scanner. streamId: the file's (the first
    // tag's). A source that grows is read on as far as a candidate's checks reach.
    TagScanner(InputFile& input, SourceLength& length, const PreviousTagSizeHabit& habit, std::uint32_t streamId);

    // The first offset at or after from where a confirmed header starts, or the source's
    // length when none does, or when input shows that the file shrank or failed (ReadPastEnd).
    // Moves input's position anywhere; releases the bytes before each window it loads. The
    // bytes after a candidate are read without a system call each (InputFile::PeekAt).
    std::uint64_t FindNext(std::uint64_t from);

private:
    bool IsConfirmedAt(std::size_t index);
    bool IsConfirmedTag(std::uint64_t offset, const std::uint8_t* header);
    bool IsConfirmedFileHeader(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);
    // A header that may start at offset: a plausible tag header, or a file header.
    bool IsHeaderAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);
    // IsPlausibleTagHeader against the source's length, read on as far as the body's end.
    bool IsPlausibleAt(const std::uint8_t* bytes, std::uint64_t offset);
    // Copies up to count bytes from offset, from the window when it holds them; returns how many.
    std::size_t BytesAt(std::uint64_t offset, std::uint8_t* data, std::size_t count);
    void LoadWindow(std::uint64_t offset);

    InputFile& input;
    SourceLength& length;
    const PreviousTagSizeHabit& habit;
    const std::uint32_t streamId;
    ByteVector window;
    std::uint64_t windowStart = 0;
    std::size_t windowLength = 0;
};

} // namespace Ravik
