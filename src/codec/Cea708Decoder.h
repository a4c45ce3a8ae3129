#pragma once

#include "codec/CaptionCue.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Ravik {

// Decodes the DTVCC byte pairs of A/53 cc_data (CEA-708) into the text of each caption
// service, as far as its windows go: the packets (cc_type 3 begins one, cc_type 2 goes on),
// their service blocks, and in each service the eight windows (DefineWindow,
// SetCurrentWindow, ClearWindows, DisplayWindows, HideWindows, ToggleWindows,
// DeleteWindows, Reset), the pen's place (SetPenLocation, CR, HCR, FF, BS), and the
// characters of G0, G1 and of G2 and G3 after EXT1. Pen, window and colour attributes are
// read past; DelayCancel and Delay are taken as if the delay had run.
//
// A cue is what the service's visible windows show from one change of the whole screen to
// the next: a window shown, hidden, cleared, deleted or scrolled by a carriage return, a
// reset, the end of the stream. It starts at the change before it, or at the first
// character written on an empty screen after that change; its text is the visible
// windows' rows (highest priority first) as they are at the change that ends it.
class Cea708Decoder {
public:
    // One pair: dtvccStart (cc_type 3) or dtvccData (2), at time (ms). REQUIRES: times
    // never decrease.
    void Decode(bool start, std::uint8_t first, std::uint8_t second, std::int64_t time);
    // Ends what every service shows at time.
    void Finish(std::int64_t time);
    // The services that had a cue so far (1 to 63), in number order, with their cues.
    const std::map<int, std::vector<CaptionCue>>& Cues() const { return cues; }

private:
    static constexpr int windowCount = 8;
    static constexpr int maxRows = 15;
    static constexpr int maxColumns = 42;

    struct Window {
        bool defined = false;
        bool visible = false;
        int priority = 0;
        int rows = 1;
        int columns = 32;
        int penRow = 0;
        int penColumn = 0;
        std::vector<std::vector<std::string>> cells; // rows x columns, UTF-8, "" where nothing is
    };
    struct Service {
        std::array<Window, windowCount> windows;
        int current = -1;        // no window yet
        std::int64_t since = -1; // when the screen began to show what it shows; -1: empty
    };

    void Packet(std::int64_t time);
    void Block(int number, const std::uint8_t* data, std::size_t size, std::int64_t time);
    // The command at data[at] of service; returns the bytes it takes (at least 1).
    std::size_t Command(Service& service, int number, const std::uint8_t* data, std::size_t size, std::size_t at,
                        std::int64_t time);
    std::size_t Extended(Service& service, const std::uint8_t* data, std::size_t size, std::size_t at,
                         std::int64_t time);
    void Define(Service& service, int id, const std::uint8_t* parameters, int number, std::int64_t time);
    // Windows shown, hidden, cleared or deleted as a whole: a change of the screen.
    void Windows(Service& service, int number, std::uint8_t command, std::uint8_t map, std::int64_t time);
    void Write(Service& service, const std::string& character, std::int64_t time);
    void CarriageReturn(Service& service, int number, std::int64_t time);
    // The screen changed as a whole at time; shown: what it showed before.
    void EndCue(Service& service, int number, const std::string& shown, std::int64_t time);
    static void Restart(Service& service, std::int64_t time);
    static std::string Render(const Service& service);
    static void Clear(Window& window);

    std::vector<std::uint8_t> packet; // the packet being gathered
    std::size_t packetSize = 0;       // its size from its header; 0: none begun
    std::map<int, Service> services;
    std::map<int, std::vector<CaptionCue>> cues;
};

} // namespace Ravik
