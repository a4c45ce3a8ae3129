#pragma once

#include "codec/CaptionCue.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Decodes the CEA-608 byte pairs of both fields into the four caption channels CC1 to
// CC4 (field 1: CC1 and CC2, field 2: CC3 and CC4), as a caption decoder shows them:
// pop-on captions (loaded out of sight, shown by end-of-caption), roll-up (2 to 4 rows,
// moved up by each carriage return) and paint-on (written where they are seen), with
// the basic, special and extended character sets, preamble addresses, mid-row codes,
// tab offsets, backspace and the erase commands. Control codes sent twice in a row count
// once; XDS packets of field 2 and the text service (TR, RTD) are left out.
//
// A cue is what the screen shows from one change of the whole screen to the next: an
// end-of-caption, an erase of displayed memory, a roll-up carriage return, the end of the
// stream. It starts at the change before it, or at the first character written on an
// empty screen after that change; its text is the screen as it is at the change that ends it.
class Cea608Decoder {
public:
    static const int channelCount = 4;

    // One byte pair of field 0 or 1 with its parity bits, at time (ms). REQUIRES: pairs
    // come in presentation order, times never decreasing.
    void Decode(int field, std::uint8_t first, std::uint8_t second, std::int64_t time);
    // Ends what every channel shows at time.
    void Finish(std::int64_t time);
    // The cues of channel 0 (CC1) to 3 (CC4), in time order.
    const std::vector<CaptionCue>& Cues(int channel) const { return channels[channel].cues; }

private:
    static const int rows = 15;
    static const int columns = 32;
    // One character cell: UTF-8, empty where nothing is written.
    using Memory = std::array<std::array<std::string, columns>, rows>;
    enum class Mode { popOn, rollUp, paintOn };

    struct Channel {
        Mode mode = Mode::popOn;
        int rollRows = 2;
        Memory displayed;
        Memory hidden;
        int row = rows - 1;
        int column = 0;
        bool textService = false;  // after TR or RTD, until the next caption mode command
        std::int64_t since = -1;   // when the screen began to show what it shows; -1: empty
        std::vector<CaptionCue> cues;
    };
    struct Field {
        int channel = 0;              // of the two data channels: the last control code's
        std::uint8_t lastControl[2] = {0, 0};
        bool repeatable = false;      // the pair before was lastControl, the first time
        bool xds = false;             // inside an XDS packet (field 2)
    };

    void Control(Channel& channel, std::uint8_t first, std::uint8_t second, std::int64_t time);
    void Command(Channel& channel, std::uint8_t code, std::int64_t time);
    void Preamble(Channel& channel, std::uint8_t first, std::uint8_t second);
    void Write(Channel& channel, const std::string& character, std::int64_t time);
    void Backspace(Channel& channel);
    void RollUp(Channel& channel);
    // The screen is about to change as a whole at time: what it showed becomes a cue.
    void EndCue(Channel& channel, std::int64_t time);
    // After the change: the screen shows something from time on, or nothing.
    static void Restart(Channel& channel, std::int64_t time);
    static std::string Render(const Memory& memory);
    static bool IsEmpty(const Memory& memory);
    static void Erase(Memory& memory);

    std::array<Channel, channelCount> channels;
    std::array<Field, 2> fields;
};

} // namespace Ravik
