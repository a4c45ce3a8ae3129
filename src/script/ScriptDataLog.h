#pragma once

#include "flv/Amf0Reader.h"
#include "script/MetadataCheck.h"
#include "script/ScriptValueWriter.h"
#include "util/ByteSpan.h"
#include "util/OutputFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Ravik {

// The <stem>.meta.json file: every script-data tag in file order, written as it is read
// (so memory does not grow with their number), then the metadata check:
//   {
//     "scriptTags": [
//       {"name": "onMetaData", "time": 0, "offset": 13, "ending": "complete", "values": [ ... ]},
//       {"name": "onFI", ..., "values": [ ... ], "valuesCut": true},
//       ...
//     ],
//     "metadataCheck": {"offset": 13, "allAgree": false, "looksTruncated": true, "fields": { ... }}
//   }
// time: milliseconds on the file's timeline; offset: the tag's in the source; values:
// the AMF values after the name, typed (ScriptValueWriter; a run of equal values in a
// strict array is one value with "repeated": its length).
class ScriptDataLog {
public:
    static const std::uint64_t maxGrowth = 8;

    // output: an open file, or null for a log that writes nothing.
    explicit ScriptDataLog(std::unique_ptr<OutputFile> output);

    // Reads the tag in body once (as Amf0Reader::ReadScriptTag) and writes its entry as
    // the values come. The values take at most maxGrowth times the tag's size (its header
    // and PreviousTagSize included) with the entry around them: past that the entry ends
    // its containers and says "valuesCut": true, and whole is false.
    ScriptTag Read(ByteSpan body, std::uint32_t time, std::uint64_t offset, bool& whole);
    // Writes the check ("metadataCheck": null without metadata) and puts the file into
    // place. Throws OutputError.
    void Finish(const MetadataComparison& comparison);

    // The JSON of one comparison, the fields indented by indent + 2 spaces.
    static std::string ComparisonJson(const MetadataComparison& comparison, int indent);

private:
    // An entry's text is held until the tag's ending is known, at most this much of it;
    // a larger tag's ending is found first (a reading that keeps nothing).
    static const std::uint64_t maxHeld = 1 << 20;

    // The entry's text up to its values, and their room within the tag's budget.
    void Head(const ScriptTag& tag, std::uint32_t time, std::uint64_t offset, std::string& head) const;
    std::uint64_t Room(ByteSpan body, const std::string& head) const;
    // Writes the entry of tag, read before, with its values read again.
    bool Add(const ScriptTag& tag, ByteSpan body, std::uint32_t time, std::uint64_t offset);
    void Write(const std::string& text);

    std::unique_ptr<OutputFile> output;
    std::uint64_t tags = 0;
    std::string entry; // the text of the tag being written
    ScriptValueWriter writer; // of entry's values
};

} // namespace Ravik
