#pragma once

#include "flv/Amf0Reader.h"
#include "util/OutputFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Writes AMF0 values as JSON while they are read (an IAmfSink), each as
// {"type": ..., "value": ...} (ScriptJson::AppendValue), containers over several lines.
// A run of equal values in a strict array (a million nulls) is written once, with its
// length: {"type": "null", "repeated": 1000000}. Past limit bytes of values nothing more
// is written but the ends of the containers already begun, so the text stays JSON of a
// size bound to the tag's.
class ScriptValueWriter : public IAmfSink {
public:
    // The values are the items of a list whose opening bracket out already holds, at
    // indent; bare: a single value, written without a list around it. output: where out
    // goes whenever it has grown large, or null to keep it all in out.
    ScriptValueWriter(std::string& out, int indent, bool bare, std::uint64_t limit, OutputFile* output = nullptr);
    // Begins another such list (after Close), within limit, drained to output.
    void Restart(std::uint64_t limit, OutputFile* output);

    void Scalar(const std::string* name, const AmfValue& value) override;
    void Begin(const std::string* name, const AmfValue& container) override;
    void End() override;
    void Repeated(const AmfValue& value, std::uint64_t count) override;
    // Writes what is pending and the list's closing bracket (nothing when bare); then
    // whether the limit left values out.
    bool Close();

    // The JSON of a value that is not a container.
    static std::string ScalarJson(const AmfValue& value);
    static void AppendScalar(std::string& json, const AmfValue& value);

private:
    struct Level {
        Level(int indent, bool list) : indent(indent), list(list) {}
        int indent; // of the container's own line; its values are 2 further in
        bool list;  // a strict array: values without names, runs of equal ones
        std::uint64_t values = 0;
        std::string run;   // a list's last scalar, not written yet, as JSON
        AmfValue runValue; // and as read
        std::uint64_t runLength = 0;
    };

    void WriteRun(Level& level);
    // Starts a value of the innermost level: the separator, the indent and the name.
    void Prefix(Level& level, const std::string* name);
    void Put(const std::string& text);
    // Counts the size bytes just appended to out, and drains it when it has grown large.
    void Wrote(std::size_t size);
    bool Fits(std::size_t size) const { return written + size <= limit; }

    std::string& out;
    const int indent;
    const bool bare;
    std::uint64_t limit;
    OutputFile* output;
    std::vector<Level> levels;
    std::string scratch; // a scalar's JSON before it is known to fit
    std::uint64_t written = 0;
    int skipped = 0; // containers begun past the limit, not written
    bool cut = false;
};

} // namespace Ravik
