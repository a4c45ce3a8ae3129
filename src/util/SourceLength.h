#pragma once

#include <cstdint>

namespace Ravik {

// How much of the source there is, as far as the reader has asked. A file's length is
// known when it is opened; a stream's, or that of a file that is still being written,
// grows as the reader asks for bytes past what it holds, and is final once the source
// ends. A true answer of Reaches stays true; Known never shrinks.
class SourceLength {
public:
    // What makes the length grow: a stream read on, a file waited for.
    class Growth {
    public:
        virtual ~Growth() = default;
        // Waits until the source holds the bytes before end, or ends; returns its length then.
        virtual std::uint64_t Await(std::uint64_t end) = 0;
        // No byte before offset will be asked for again (a stream may forget them).
        // Inline: the walk releases every tag.
        void Release(std::uint64_t offset)
        {
            if (offset > released) {
                released = offset;
            }
        }

    protected:
        std::uint64_t released = 0;
    };

    explicit SourceLength(std::uint64_t length = 0, Growth* growth = nullptr) : known(length), growth(growth) {}

    std::uint64_t Known() const { return known; }
    bool Grows() const { return growth != nullptr; }
    // Whether the source holds the bytes before end. Inline: the walk asks for every tag.
    bool Reaches(std::uint64_t end) { return end <= known || (growth != nullptr && Grow(end)); }
    void Release(std::uint64_t offset)
    {
        if (growth != nullptr) {
            growth->Release(offset);
        }
    }

private:
    bool Grow(std::uint64_t end)
    {
        const std::uint64_t now = growth->Await(end);
        if (now > known) {
            known = now;
        }
        return end <= known;
    }

    std::uint64_t known;
    Growth* growth;
};

} // namespace Ravik
