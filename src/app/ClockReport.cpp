/*
 * Turns the clock findings of a run into the "clock" member of a JSON report. WriteClock adds the
 * key and its object to whatever object the caller has open, sends each track through WriteTrack,
 * which in turn uses WriteEvents for both its jumps and its gaps, and then adds the A/V offset.
 * Nothing is kept between calls: the output depends on the order of the writer calls, with a Begin
 * matched by its End.
 */
#include "app/ClockReport.h"

#include <cmath>

namespace Ravik {

namespace {

// Writes key and array together, so it has to be called inside an open object. With no events the
// key stays, with an empty array.
void WriteEvents(JsonWriter& json, const char* key, const std::vector<ClockHealth::Jump>& events)
{
    json.Key(key);
    json.BeginArray();
    for (const ClockHealth::Jump& event : events) {
        json.BeginObject();
        json.Key("offset");
        json.Unsigned(event.offset);
        json.Key("timeMs");
        json.Integer(event.time);
        json.Key("sizeMs");
        json.Integer(event.size);
        json.EndObject();
    }
    json.EndArray();
}

// Milliseconds to a tenth.
double Tenths(double value)
{
    // Scales, rounds to a whole number and scales back: 12.34 becomes 123.4, then 123, then 12.3.
    // Halves go away from zero, so 0.25 gives 0.3 and -0.25 gives -0.3.
    return std::round(value * 10) / 10;
}

void WriteTrack(JsonWriter& json, const ClockHealth::Track& track)
{
    json.BeginObject();
    json.Key("type");
    json.String(track.video ? "video" : "audio");
    json.Key("id");
    json.Unsigned(track.id);
    json.Key("frames");
    json.Unsigned(track.frames);
    json.Key("intervals");
    json.BeginArray();
    for (const ClockHealth::Interval& interval : track.intervals) {
        json.BeginObject();
        json.Key("ms");
        json.Integer(interval.milliseconds);
        json.Key("count");
        json.Unsigned(interval.count);
        json.EndObject();
    }
    json.EndArray();
    json.Key("jumpCount");
    // The counts come from fields of their own, not from the length of the lists written after
    // them.
    json.Unsigned(track.jumpCount);
    WriteEvents(json, "jumps", track.jumps);
    json.Key("gapCount");
    json.Unsigned(track.gapCount);
    WriteEvents(json, "gaps", track.gaps);
    json.Key("samples");
    // Video, and audio without sample figures, get null, so a reader finds "samples" in every
    // track.
    if (track.video || !track.sampled) {
        json.Null();
    } else {
        json.BeginObject();
        json.Key("stampMs");
        json.Number(Tenths(track.stampMilliseconds));
        json.Key("sampleMs");
        json.Number(Tenths(track.sampleMilliseconds));
        json.Key("driftMsPerHour");
        json.Number(Tenths(track.DriftPerHour()));
        json.Key("suspicious");
        json.Bool(track.Suspicious());
        json.EndObject();
    }
    json.EndObject();
}

} // namespace

void WriteClock(JsonWriter& json, const ClockHealth& clock)
{
    json.Key("clock");
    json.BeginObject();
    json.Key("tracks");
    json.BeginArray();
    for (const ClockHealth::Track& track : clock.Tracks()) {
        WriteTrack(json, track);
    }
    json.EndArray();
    json.Key("avOffset");
    const ClockHealth::AvOffset& offset = clock.Offset();
    // An unknown offset is null rather than zeros, which would read as perfect sync.
    if (!offset.known) {
        json.Null();
    } else {
        json.BeginObject();
        json.Key("startMs");
        json.Integer(offset.start);
        json.Key("endMs");
        json.Integer(offset.end);
        json.Key("driftMsPerHour");
        json.Number(Tenths(offset.driftPerHour));
        json.EndObject();
    }
    json.EndObject();
}

} // namespace Ravik
