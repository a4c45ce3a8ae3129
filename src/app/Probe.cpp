/*
 * Prints a plain-text account of a walked source, one console line at a time. PrintProbe drives
 * it: it takes the track summaries from the demuxer, pairs each with its details and clock figures
 * by kind and id together, and hands them to the printers above it, which build a line in a string
 * and pass it whole to the console. The A/V offset, the damage, the script data and the warnings
 * follow the tracks. The demuxer is only read, so the order of the calls settles nothing but the
 * order of the lines.
 */
#include "app/Probe.h"

#include "app/ReportSections.h"
#include "demux/FLVDemuxer.h"
#include "writer/Messages.h"

#include <cstdio>

namespace Ravik {

namespace {

// Limits how many offsets or events a line lists; the count printed beside them still covers them
// all.
const std::size_t shownOffsets = 8;

std::string Fixed(double value, int decimals)
{
    // snprintf cuts a longer number to 47 characters and still terminates it, so a huge value
    // cannot run past the array.
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Plural(std::uint64_t count, const char* singular, const char* plural)
{
    return Messages::Counted(count, singular, plural);
}

// "h264, High, 1280x720" or "aac, LC, 44100 Hz, 2 channels".
std::string CodecLine(const TrackSummary& track, const TrackDetails& details)
{
    std::string line =
        ReportSections::CodecName(track.video, {track.enhanced, track.legacyByte, track.codec, track.row});
    // An empty text or a zero means that the value is not known, and its part is left out together
    // with its comma.
    if (!details.profile.empty()) {
        line += ", " + details.profile;
    }
    // Both sides are needed: a width of 1280 with a height of 0 prints no size.
    if (details.width != 0 && details.height != 0) {
        line += ", " + std::to_string(details.width) + "x" + std::to_string(details.height);
    }
    if (details.sampleRate != 0) {
        line += ", " + std::to_string(details.sampleRate) + " Hz";
    }
    if (details.channels != 0) {
        line += ", " + Plural(details.channels, "channel", "channels");
    }
    if (track.unsupported) {
        line += " (not extracted by this program)";
    }
    return line;
}

// The pictures' rate: the step most of them take, or "variable" with the median step
// where the steps vary widely; and the average over the track's time.
std::string RateLine(const TrackSummary& track, const TrackDetails& details)
{
    // Frames mark the ends of steps, so n frames span n - 1 of them: 251 frames from 0 to 10000 ms
    // give 250 * 1000 / 10000 = 25.000 fps. A single frame or a duration of zero or less leaves
    // the average empty, which also avoids a division by zero.
    const std::int64_t duration = track.lastTime - track.firstTime;
    const std::string average =
        track.frames > 1 && duration > 0
            ? Fixed(static_cast<double>(track.frames - 1) * 1000.0 / static_cast<double>(duration), 3) + " fps"
            : std::string();
    const std::int64_t median = details.StepQuantile(0.5);
    // The median is a divisor below, so zero or less must leave here, with the average alone or
    // with no text.
    if (median <= 0) {
        return average.empty() ? std::string() : "Frame rate: " + average + " on average";
    }
    // Whole milliseconds make this coarse: pictures at 30 fps have a median step of 33 ms, which
    // gives 30.303, so the constant case uses it only when there is no average.
    const std::string stepRate = Fixed(1000.0 / static_cast<double>(median), 3) + " fps";
    if (details.VariableRate()) {
        return "Frame rate: variable, median step " + std::to_string(median) + " ms (" + stepRate + ")"
               + (average.empty() ? "" : ", " + average + " on average");
    }
    // A constant rate: the average says it best (stamps in whole milliseconds step 33, 34, 33).
    return "Frame rate: " + (average.empty() ? stepRate : average) + ", constant (step " + std::to_string(median)
           + " ms)";
}

void PrintTrack(const FLVDemuxer& demuxer, const TrackSummary& track, const TrackDetails& details, Console& console)
{
    console.Line(std::string(track.video ? "Video" : "Audio") + " track " + std::to_string(track.id) + ": "
                 + CodecLine(track, details));
    // Without frames the first and last times describe nothing, so the line is dropped.
    if (track.frames != 0) {
        const std::int64_t duration = track.lastTime - track.firstTime;
        console.Line("  Time: " + std::to_string(track.firstTime) + " ms to " + std::to_string(track.lastTime)
                     + " ms, duration " + Fixed(static_cast<double>(duration) / 1000.0, 3) + " s");
    }
    console.Line("  " + Plural(track.frames, "frame", "frames") + " in " + Plural(track.messages, "packet", "packets"));
    if (track.video) {
        // RateLine returns an empty text when neither a step nor an average can be had; that must
        // not become a blank line.
        const std::string rate = RateLine(track, details);
        if (!rate.empty()) {
            console.Line("  " + rate);
        }
    }
    // Gaps and segments belong to the track, but joins are counted by the demuxer as a whole, so
    // the same number appears under each track.
    std::string segments = "  " + Plural(track.gaps, "gap", "gaps") + " of more than "
                           + std::to_string(TrackSummary::gapThreshold) + " ms, "
                           + Plural(demuxer.TimelineJoins(), "join", "joins") + ", "
                           + Plural(track.segments, "segment", "segments");
    // The codecs are listed from two upwards, in the order of the segments' list.
    if (track.segmentCodecs.size() > 1) {
        segments += " (";
        for (std::size_t index = 0; index < track.segmentCodecs.size(); ++index) {
            segments += (index == 0 ? "" : ", ") + ReportSections::CodecName(track.video, track.segmentCodecs[index]);
        }
        segments += ")";
    }
    console.Line(segments);
}

// "-5000 ms at 12345 ms (offset 67890), ..." for the first few.
std::string EventList(const std::vector<ClockHealth::Jump>& events, std::uint64_t count)
{
    std::string list;
    for (std::size_t index = 0; index < events.size() && index < shownOffsets; ++index) {
        const ClockHealth::Jump& event = events[index];
        // to_string writes a minus but no plus, so the plus is added here: 5000 becomes "+5000"
        // and -5000 stays "-5000".
        list += (index == 0 ? "" : ", ") + std::string(event.size > 0 ? "+" : "") + std::to_string(event.size)
                + " ms at " + std::to_string(event.time) + " ms (offset " + std::to_string(event.offset) + ")";
    }
    // This looks at the full count, not at the list's length, as the list may hold fewer events
    // than were counted. A count of 8 ends without dots, a count of 9 with them.
    if (count > shownOffsets) {
        list += ", ...";
    }
    return list;
}

// The clock's figures of one track, as the report's clock has them: the most common steps,
// the jumps and gaps, and for audio of fixed-length frames its stamps against its samples.
void PrintClock(const ClockHealth::Track& track, Console& console)
{
    std::string steps;
    for (const ClockHealth::Interval& interval : track.intervals) {
        steps += (steps.empty() ? "" : ", ") + std::to_string(interval.milliseconds) + " ms ("
                 + Plural(interval.count, "time", "times") + ")";
    }
    std::string line = "  Clock: steps " + (steps.empty() ? std::string("none") : steps) + "; ";
    line += track.jumpCount == 0 ? std::string("no jumps")
                                 : Plural(track.jumpCount, "jump", "jumps") + ": " + EventList(track.jumps, track.jumpCount);
    line += "; ";
    line += track.gapCount == 0 ? std::string("no gaps")
                                : Plural(track.gapCount, "gap", "gaps") + ": " + EventList(track.gaps, track.gapCount);
    console.Line(line);
    // Only audio whose samples could be counted has a second measure of time to hold its stamps
    // against.
    if (!track.video && track.sampled) {
        console.Line("  Stamps against samples: " + Fixed(track.stampMilliseconds, 1) + " ms of stamps, "
                     + Fixed(track.sampleMilliseconds, 1) + " ms of samples, " + Fixed(track.DriftPerHour(), 1)
                     + " ms per hour: "
                     + (track.Suspicious() ? "more than jitter explains (see the warning)" : "jitter"));
    }
}

void PrintAvOffset(const ClockHealth::AvOffset& offset, Console& console)
{
    // An offset that is not known prints no line at all, rather than zeros that would look
    // measured.
    if (!offset.known) {
        return;
    }
    console.Line("A/V offset: " + std::to_string(offset.start) + " ms at the start, " + std::to_string(offset.end)
                 + " ms at the end, drift " + Fixed(offset.driftPerHour, 1) + " ms per hour");
}

void PrintDamage(const FLVDemuxer& demuxer, Console& console)
{
    for (const RecoveryLog::Summary& event : demuxer.RecoverySummaries()) {
        std::string offsets;
        for (std::size_t index = 0; index < event.offsets.size() && index < shownOffsets; ++index) {
            offsets += (index == 0 ? "" : ", ") + std::to_string(event.offsets[index]);
        }
        if (event.count > shownOffsets) {
            offsets += ", ...";
        }
        // The byte and offset parts appear only when there is something to tell, as in "3 times,
        // 120 bytes, at 10, 20, 30".
        console.Line("Damage: " + event.code + ", " + Plural(event.count, "time", "times")
                     + (event.bytes != 0 ? ", " + Plural(event.bytes, "byte", "bytes") : std::string())
                     + (offsets.empty() ? std::string() : ", at " + offsets));
    }
}

void PrintScriptData(const ScriptDetails& script, Console& console)
{
    // "none" needs all four counts to be zero; otherwise each kind that occurred gets its own line
    // below.
    if (script.metadataTags == 0 && script.cuePoints == 0 && script.texts == 0 && script.others == 0) {
        console.Line("Script data: none");
        return;
    }
    if (script.metadataTags != 0) {
        std::string keys;
        for (const std::string& key : script.metadataKeys) {
            keys += (keys.empty() ? "" : ", ") + key;
        }
        console.Line("Metadata: " + Plural(script.metadataTags, "onMetaData tag", "onMetaData tags")
                     + (keys.empty() ? std::string() : "; the first's keys: " + keys));
    }
    if (script.cuePoints != 0 || script.texts != 0) {
        console.Line("Cue points and texts: " + Plural(script.cuePoints, "cue point", "cue points") + ", "
                     + Plural(script.texts, "text", "texts"));
    }
    if (script.others != 0) {
        std::string names;
        for (const std::string& name : script.otherNames) {
            names += (names.empty() ? "" : ", ") + (name.empty() ? std::string("(unnamed)") : name);
        }
        console.Line("Other script data: " + Plural(script.others, "tag", "tags") + " (" + names + ")");
    }
}

} // namespace

void PrintProbe(const FLVDemuxer& demuxer, Console& console)
{
    const std::vector<TrackDetails> details = demuxer.Details().Tracks();
    const std::vector<TrackSummary> tracks = demuxer.TrackSummaries();
    // A source without tracks still goes on to its damage, script data and warnings.
    if (tracks.empty()) {
        console.Line("No audio or video tags.");
    }
    for (const TrackSummary& track : tracks) {
        // Stays as constructed when no details match, so the track is printed even then.
        TrackDetails found;
        for (const TrackDetails& candidate : details) {
            // The id alone is not enough, since an audio and a video track may share one.
            if (candidate.video == track.video && candidate.id == track.id) {
                found = candidate;
            }
        }
        PrintTrack(demuxer, track, found, console);
        for (const ClockHealth::Track& clock : demuxer.Clock().Tracks()) {
            if (clock.video == track.video && clock.id == track.id) {
                PrintClock(clock, console);
            }
        }
    }
    PrintAvOffset(demuxer.Clock().Offset(), console);
    PrintDamage(demuxer, console);
    PrintScriptData(demuxer.Details().Script(), console);
    if (!demuxer.warnings.empty()) {
        console.Line("");
        for (const std::string& warning : demuxer.warnings) {
            console.Line(Messages::warningPrefix + warning);
        }
    }
}

} // namespace Ravik
