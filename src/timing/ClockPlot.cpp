/*
 * Draws a clock's steps, gaps, jumps, damage marks and A/V offset as one SVG text. ClockPlotSvg
 * first fits the Axes to the times of the tracks, then passes them to the helpers, which append
 * their elements to one shared string. SVG paints in document order, so the axes go in first, then
 * the gap bands and marks, then the track lines, then the offset strip below. PathData thins a
 * track's steps to pixel columns, so the path's length is bounded however long the recording is.
 */
#include "timing/ClockPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Ravik {

namespace {

// The drawing, in user units of the view box (the SVG scales to its container's width).
const double width = 1200;
const double height = 600;
const double left = 80;
const double right = 1150;
const double top = 70;
const double bottom = 400;
// The 60 units between bottom and offsetTop hold three rows of text: tick labels at y 418, the
// axis label at 438 and the offset strip's headline at 452. Moving either edge must leave room for
// them.
const double offsetTop = 460;
const double offsetBottom = 550;
const double maxStep = 100000; // ms: the log scale's top, 1 ms its bottom
const std::size_t maxLabels = 24; // marks beyond so many are drawn without their text

const char* const trackColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#8c564b", "#17becf"};

std::string Fixed(double value, int decimals = 1)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Works byte by byte. Single quotes pass unchanged, so attribute values that use this must stay in
// double quotes.
std::string Escape(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        // The cast matters where char is signed: bytes from 0x80 up would be negative, count as
        // below 0x20 and turn UTF-8 letters beyond ASCII into question marks. Tabs and line breaks
        // are replaced as well.
        default:
            // Control characters are not allowed in XML 1.0.
            escaped += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return escaped;
}

// Seconds as a label: "90 s", "1.5 s".
std::string Seconds(double milliseconds)
{
    const double seconds = milliseconds / 1000;
    // Whole seconds lose their decimals, with a tolerance for rounding in the division and in
    // summed ticks: 90000 gives "90 s", 1500 gives "1.50 s", 12500 gives "12.5 s".
    return (std::fabs(seconds - std::round(seconds)) < 1e-9 ? Fixed(seconds, 0) : Fixed(seconds, seconds < 10 ? 2 : 1))
           + " s";
}

struct Axes {
    double start = 0; // ms
    double end = 1;
    // Linear from left to right, so end must differ from start; ClockPlotSvg sees to that before
    // anything is drawn.
    double X(double time) const { return left + (time - start) / (end - start) * (right - left); }
    static double Y(double step)
    {
        // The logarithm needs a positive argument, so zero and backward steps land on the bottom
        // line and steps over 100 s on the top one. A step of 10 ms is a fifth of the way up: 400
        // - 1/5 * 330 = 334.
        const double clamped = std::min(std::max(step, 1.0), maxStep);
        return bottom - std::log10(clamped) / std::log10(maxStep) * (bottom - top);
    }
};

// A tick spacing of 1, 2 or 5 times a power of ten that gives at most about ten ticks.
double TickSpacing(double span)
{
    double spacing = 1;
    while (span / spacing > 10) {
        // The factors lead from 1 to 2, 5 and 10 times the decade's start, and the break keeps the
        // first spacing that fits. A span of 45000 ms ends at 5000, giving 9 intervals, as 2000
        // would still give 22.5.
        for (const double factor : {2.0, 2.5, 2.0}) {
            spacing *= factor;
            if (span / spacing <= 10) {
                break;
            }
        }
    }
    return spacing;
}

void DrawAxes(std::string& svg, const Axes& axes)
{
    svg += "<g class=\"axes\" font-size=\"13\" fill=\"#333\">\n";
    for (double step = 1; step <= maxStep; step *= 10) {
        const std::string y = Fixed(Axes::Y(step));
        svg += "<line x1=\"" + Fixed(left) + "\" y1=\"" + y + "\" x2=\"" + Fixed(right) + "\" y2=\"" + y
               + "\" stroke=\"#ddd\"/>\n";
        svg += "<text x=\"" + Fixed(left - 6) + "\" y=\"" + Fixed(Axes::Y(step) + 4) + "\" text-anchor=\"end\">"
               + (step >= 1000 ? Fixed(step / 1000, 0) + " s" : Fixed(step, 0) + " ms") + "</text>\n";
    }
    const double spacing = TickSpacing(axes.end - axes.start);
    // The first tick is the first multiple of the spacing at or after the start, so labels stay
    // round: from 12300 ms with a spacing of 5000 it is 15000.
    for (double tick = std::ceil(axes.start / spacing) * spacing; tick <= axes.end; tick += spacing) {
        const std::string x = Fixed(axes.X(tick));
        svg += "<line x1=\"" + x + "\" y1=\"" + Fixed(top) + "\" x2=\"" + x + "\" y2=\"" + Fixed(bottom)
               + "\" stroke=\"#eee\"/>\n";
        svg += "<text class=\"tick\" x=\"" + x + "\" y=\"" + Fixed(bottom + 18) + "\" text-anchor=\"middle\">"
               + Seconds(tick) + "</text>\n";
    }
    svg += "<rect x=\"" + Fixed(left) + "\" y=\"" + Fixed(top) + "\" width=\"" + Fixed(right - left) + "\" height=\""
           + Fixed(bottom - top) + "\" fill=\"none\" stroke=\"#999\"/>\n";
    svg += "<text class=\"axis-label\" x=\"" + Fixed((left + right) / 2) + "\" y=\"" + Fixed(bottom + 38)
           + "\" text-anchor=\"middle\">time of the frame on the recording's clock (seconds)</text>\n";
    svg += "<text class=\"axis-label\" transform=\"translate(18 " + Fixed((top + bottom) / 2)
           + ") rotate(-90)\" text-anchor=\"middle\">step from the frame before (log scale)</text>\n";
    svg += "</g>\n";
}

// Per pixel column the smallest and the largest step, in time order, as path data.
std::string PathData(const std::vector<ClockHealth::Step>& steps, const Axes& axes)
{
    // One column per drawing unit and one more, because the end time falls on the right edge
    // itself: 1070 units make 1071 columns.
    const int columns = static_cast<int>(right - left) + 1;
    std::vector<double> low(static_cast<std::size_t>(columns), std::numeric_limits<double>::max());
    std::vector<double> high(static_cast<std::size_t>(columns), -std::numeric_limits<double>::max());
    for (const ClockHealth::Step& step : steps) {
        const int column =
            std::min(columns - 1, std::max(0, static_cast<int>(axes.X(static_cast<double>(step.time)) - left)));
        const std::size_t i = static_cast<std::size_t>(column);
        // Both extremes are kept, so a single long or short step stays visible even when thousands
        // of frames share its column.
        low[i] = std::min(low[i], static_cast<double>(step.size));
        high[i] = std::max(high[i], static_cast<double>(step.size));
    }
    // Columns without frames for more than a second are a gap in the line.
    const double columnsPerSecond = (right - left) / ((axes.end - axes.start) / 1000);
    std::string data;
    int last = -columns;
    for (int column = 0; column < columns; ++column) {
        const std::size_t i = static_cast<std::size_t>(column);
        // The start values leave high below low in a column that no step touched.
        if (high[i] < low[i]) {
            continue;
        }
        const std::string x = Fixed(left + column);
        // M starts a new piece of line, L continues it. If the axis spans 107 s, a second covers
        // 10 columns, so the line breaks where the next filled column is more than 11 further on.
        data += (column - last > columnsPerSecond + 1 ? "M" : "L") + x + "," + Fixed(Axes::Y(low[i]));
        if (high[i] != low[i]) {
            data += "L" + x + "," + Fixed(Axes::Y(high[i]));
        }
        last = column;
    }
    return data;
}

// kind and colour go into the markup as given, so callers pass plain literals; label is escaped
// here. labels counts marks across calls, so the caller must hand in the same counter each time.
void DrawMark(std::string& svg, const Axes& axes, double time, const char* kind, const char* colour,
              const std::string& label, std::size_t& labels)
{
    const std::string x = Fixed(axes.X(time));
    svg += "<line class=\"" + std::string(kind) + "\" data-time-ms=\"" + Fixed(time, 0) + "\" x1=\"" + x + "\" y1=\""
           + Fixed(top) + "\" x2=\"" + x + "\" y2=\"" + Fixed(bottom) + "\" stroke=\"" + colour
           + "\" stroke-dasharray=\"5 3\"/>\n";
    if (labels++ < maxLabels) {
        // labels is already raised here, so the rows run 98, 112, 126, 84 and repeat. Neighbouring
        // marks thus write at different heights and overlap less.
        const double y = top + 14 + static_cast<double>(labels % 4) * 14;
        svg += "<text class=\"" + std::string(kind) + "-label\" x=\"" + Fixed(axes.X(time) + 3) + "\" y=\"" + Fixed(y)
               + "\" font-size=\"12\" fill=\"" + colour + "\">" + Escape(label) + "</text>\n";
    }
}

std::string TrackName(const ClockHealth::Track& track)
{
    return std::string(track.video ? "video" : "audio") + (track.id ? " track " + std::to_string(track.id) : "");
}

void DrawOffset(std::string& svg, const ClockHealth& clock, const Axes& axes)
{
    const ClockHealth::AvOffset& offset = clock.Offset();
    svg += "<g class=\"av-offset\" font-size=\"13\" fill=\"#333\">\n";
    svg += "<rect x=\"" + Fixed(left) + "\" y=\"" + Fixed(offsetTop) + "\" width=\"" + Fixed(right - left)
           + "\" height=\"" + Fixed(offsetBottom - offsetTop) + "\" fill=\"none\" stroke=\"#999\"/>\n";
    if (!offset.known) {
        svg += "<text x=\"" + Fixed(left + 8) + "\" y=\"" + Fixed(offsetTop + 20)
               + "\">A/V offset: no video and audio to compare</text>\n</g>\n";
        return;
    }
    // The first video track that has frames gives the line's two times; later ones are passed
    // over.
    const ClockHealth::Track* video = nullptr;
    for (const ClockHealth::Track& track : clock.Tracks()) {
        video = !video && track.video && track.frames > 0 ? &track : video;
    }
    // The larger offset sets the scale, with a fifth to spare so the line stays off the frame. The
    // floor of 10 ms keeps an offset of a millisecond or two from filling the strip.
    const double range = std::max({10.0, std::fabs(static_cast<double>(offset.start)),
                                   std::fabs(static_cast<double>(offset.end))}) * 1.2;
    // Positive offsets go up from the middle at 505. With offsets of 5 and -40 ms the range is 48,
    // and -40 lands at 505 + 40/48 * 45 = 542.5, still above the frame's edge at 550.
    const auto y = [range](double ms) { return (offsetTop + offsetBottom) / 2 - ms / range * (offsetBottom - offsetTop) / 2; };
    svg += "<line x1=\"" + Fixed(left) + "\" y1=\"" + Fixed(y(0)) + "\" x2=\"" + Fixed(right) + "\" y2=\"" + Fixed(y(0))
           + "\" stroke=\"#ccc\"/>\n";
    svg += "<text x=\"" + Fixed(left - 6) + "\" y=\"" + Fixed(y(0) + 4) + "\" text-anchor=\"end\">0 ms</text>\n";
    svg += "<polyline class=\"av-offset-line\" fill=\"none\" stroke=\"#d62728\" stroke-width=\"2\" points=\""
           + Fixed(axes.X(static_cast<double>(video->firstTime))) + "," + Fixed(y(static_cast<double>(offset.start))) + " "
           + Fixed(axes.X(static_cast<double>(video->lastEnd))) + "," + Fixed(y(static_cast<double>(offset.end)))
           + "\"/>\n";
    for (const auto& end : {std::make_pair(video->firstTime, offset.start), std::make_pair(video->lastEnd, offset.end)}) {
        const bool atStart = end.first == video->firstTime;
        svg += "<text x=\"" + Fixed(axes.X(static_cast<double>(end.first)) + (atStart ? 4 : -4)) + "\" y=\""
               + Fixed(y(static_cast<double>(end.second)) - 6) + "\" text-anchor=\"" + (atStart ? "start" : "end")
               + "\" fill=\"#d62728\">" + std::to_string(end.second) + " ms</text>\n";
    }
    svg += "<text x=\"" + Fixed(left + 8) + "\" y=\"" + Fixed(offsetTop - 8) + "\">A/V offset (video minus audio): "
           + std::to_string(offset.start) + " ms at the start, " + std::to_string(offset.end) + " ms at the end, "
           + Fixed(offset.driftPerHour, 0) + " ms per hour</text>\n";
    svg += "</g>\n";
}

} // namespace

std::string ClockPlotSvg(const ClockHealth& clock, const std::string& title)
{
    Axes axes;
    // Tells whether a time has been seen: the first one replaces the default range of 0 to 1,
    // which would otherwise pull a late start back to 0.
    bool any = false;
    for (const ClockHealth::Track& track : clock.Tracks()) {
        for (const double time : {static_cast<double>(track.firstTime), static_cast<double>(track.lastEnd)}) {
            axes.start = any ? std::min(axes.start, time) : time;
            axes.end = any ? std::max(axes.end, time) : time;
            any = true;
        }
        for (const ClockHealth::Step& step : track.steps) {
            axes.start = std::min(axes.start, static_cast<double>(step.time));
            axes.end = std::max(axes.end, static_cast<double>(step.time));
        }
    }
    // If all times are the same moment the span would be zero, and Axes::X would divide by it.
    if (axes.end <= axes.start) {
        axes.end = axes.start + 1000;
    }
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" viewBox=\"0 0 "
                      + Fixed(width, 0) + " " + Fixed(height, 0)
                      + "\" preserveAspectRatio=\"xMidYMid meet\" font-family=\"sans-serif\">\n";
    svg += "<title>" + Escape(title) + ": the recording's clock</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + Fixed(left) + "\" y=\"28\" font-size=\"18\" fill=\"#111\">" + Escape(title)
           + ": steps between frames</text>\n";
    DrawAxes(svg, axes);

    // Shared by the marks below: gaps and jumps, track by track, use up the 24 texts first, so
    // damage marks may show only their lines.
    std::size_t labels = 0;
    for (const ClockHealth::Track& track : clock.Tracks()) {
        for (const ClockHealth::Gap& gap : track.gaps) {
            // The band ends at the gap's time and reaches back by its size; the least width of 1
            // keeps a short gap visible in a long recording.
            const double from = axes.X(static_cast<double>(gap.time - gap.size));
            svg += "<rect class=\"gap\" data-time-ms=\"" + std::to_string(gap.time) + "\" x=\"" + Fixed(from)
                   + "\" y=\"" + Fixed(top) + "\" width=\"" + Fixed(std::max(1.0, axes.X(static_cast<double>(gap.time)) - from))
                   + "\" height=\"" + Fixed(bottom - top) + "\" fill=\"#ffbb78\" fill-opacity=\"0.35\"/>\n";
            DrawMark(svg, axes, static_cast<double>(gap.time), "gap", "#e6550d",
                     "gap " + Seconds(static_cast<double>(gap.size)) + " (" + TrackName(track) + ")", labels);
        }
        for (const ClockHealth::Jump& jump : track.jumps) {
            DrawMark(svg, axes, static_cast<double>(jump.time), "jump", "#d62728",
                     "jump " + std::to_string(jump.size) + " ms (" + TrackName(track) + ")", labels);
        }
    }
    for (const ClockHealth::DamageMark& damage : clock.Damages()) {
        DrawMark(svg, axes, static_cast<double>(damage.time), "damage", "#7b4173",
                 "damage: " + std::to_string(damage.bytes) + " bytes skipped", labels);
    }

    std::size_t index = 0;
    double legendY = top + 16;
    svg += "<g class=\"legend\" font-size=\"13\">\n";
    for (const ClockHealth::Track& track : clock.Tracks()) {
        const char* colour = trackColours[index++ % (sizeof trackColours / sizeof *trackColours)];
        svg += "<path class=\"track\" data-track=\"" + Escape(TrackName(track)) + "\" fill=\"none\" stroke=\""
               + colour + "\" stroke-width=\"1.5\" d=\"" + PathData(track.steps, axes) + "\"/>\n";
        // The first interval stands for the usual step; a track without intervals gets no such
        // text.
        const std::string usual =
            track.intervals.empty() ? std::string() : ", usually " + std::to_string(track.intervals.front().milliseconds) + " ms";
        svg += "<line x1=\"" + Fixed(right - 250) + "\" y1=\"" + Fixed(legendY - 4) + "\" x2=\"" + Fixed(right - 225)
               + "\" y2=\"" + Fixed(legendY - 4) + "\" stroke=\"" + colour + "\" stroke-width=\"3\"/>\n";
        svg += "<text x=\"" + Fixed(right - 218) + "\" y=\"" + Fixed(legendY) + "\" fill=\"#111\">"
               + Escape(TrackName(track)) + " (" + std::to_string(track.frames) + " frames" + usual + ")</text>\n";
        legendY += 18;
    }
    svg += "</g>\n";
    DrawOffset(svg, clock, axes);
    svg += "</svg>\n";
    return svg;
}

} // namespace Ravik
