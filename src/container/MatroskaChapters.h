#pragma once

#include "util/UnnamedFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

class OutputFile;

// The chapters of a Matroska file, from the cue points as they come: the navigation ones
// when there is any, else all, in order of time (points of one time in their order of
// arrival). Past a few MiB the points move to an unnamed temporary file in sorted runs,
// merged when the Chapters element is written, so memory does not grow with their number.
// Points can still be added after a write: a later file of the run takes them all.
class MatroskaChapters {
public:
    void Add(std::int64_t nanoseconds, const std::string& name, bool navigation);
    bool Empty() const;
    // The whole Chapters element, every start moved by shift (and not before 0); a point
    // without a name is called after its number:
    //   Chapters { EditionEntry { EditionUID 1, ChapterAtom { ChapterUID n, ChapterTimeStart,
    //                             ChapterDisplay { ChapString, ChapLanguage "und" } } ... } }
    // REQUIRES: !Empty(). Throws OutputError.
    void WriteTo(OutputFile& output, std::int64_t shift);

    // One stream of points: sorted runs in the temporary file, the newest in memory.
    class Points {
    public:
        struct Point {
            std::int64_t time;
            std::string name;
        };
        void Add(std::int64_t time, const std::string& name);
        void Clear();
        bool Empty() const { return count == 0; }
        // Calls visit(time, name) for every point in order of time.
        template <class Visit>
        void ForEach(Visit visit);

    private:
        static const std::size_t spillBytes = 4 << 20;
        struct Run {
            std::uint64_t begin;
            std::uint64_t end;
        };
        void Spill();

        std::vector<Point> newest;
        std::size_t newestBytes = 0;
        std::size_t spillAt = spillBytes;
        UnnamedFile spill;
        std::vector<Run> runs;
        std::uint64_t spilledBytes = 0;
        std::uint64_t count = 0;
    };

private:
    Points navigation;
    Points all; // until the first navigation point
    bool anyNavigation = false;
};

} // namespace Ravik
