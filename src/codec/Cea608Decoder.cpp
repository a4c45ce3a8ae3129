#include "codec/Cea608Decoder.h"

#include <algorithm>

namespace Ravik {

namespace {

// The basic set is ASCII but for ten positions.
const char* BasicCharacter(std::uint8_t code, char (&ascii)[2])
{
    switch (code) {
    case 0x2A: return "\u00E1"; // á
    case 0x5C: return "\u00E9"; // é
    case 0x5E: return "\u00ED"; // í
    case 0x5F: return "\u00F3"; // ó
    case 0x60: return "\u00FA"; // ú
    case 0x7B: return "\u00E7"; // ç
    case 0x7C: return "\u00F7"; // ÷
    case 0x7D: return "\u00D1"; // Ñ
    case 0x7E: return "\u00F1"; // ñ
    case 0x7F: return "\u2588"; // solid block
    default:
        ascii[0] = static_cast<char>(code);
        ascii[1] = 0;
        return ascii;
    }
}

// Special characters: 11 30 to 11 3F (19 .. for data channel 2). 39 is the transparent space.
const char* const specialSet[16] = {"\u00AE", "\u00B0", "\u00BD", "\u00BF", "\u2122", "\u00A2", "\u00A3", "\u266A",
                                    "\u00E0", " ",      "\u00E8", "\u00E2", "\u00EA", "\u00EE", "\u00F4", "\u00FB"};

// Extended characters: 12 20 to 12 3F (Spanish, miscellaneous, French), 13 20 to 13 3F
// (Portuguese, German, Danish). Each replaces the character before it, which a decoder
// without them shows instead.
const char* const extendedSet[2][32] = {
    {"\u00C1", "\u00C9", "\u00D3", "\u00DA", "\u00DC", "\u00FC", "\u2018", "\u00A1",
     "*",      "'",      "\u2014", "\u00A9", "\u2120", "\u2022", "\u201C", "\u201D",
     "\u00C0", "\u00C2", "\u00C7", "\u00C8", "\u00CA", "\u00CB", "\u00EB", "\u00CE",
     "\u00CF", "\u00EF", "\u00D4", "\u00D9", "\u00F9", "\u00DB", "\u00AB", "\u00BB"},
    {"\u00C3", "\u00E3", "\u00CD", "\u00CC", "\u00EC", "\u00D2", "\u00F2", "\u00D5",
     "\u00F5", "{",      "}",      "\\",     "^",      "_",      "|",      "~",
     "\u00C4", "\u00E4", "\u00D6", "\u00F6", "\u00DF", "\u00A5", "\u00A4", "\u00A6",
     "\u00C5", "\u00E5", "\u00D8", "\u00F8", "\u250C", "\u2510", "\u2514", "\u2518"},
};

// The row (1 to 15) of a preamble address code: its first byte (data channel bit off)
// gives a pair of rows, bit 5 of the second the lower of them; 10 has row 11 only.
int PreambleRow(std::uint8_t first, std::uint8_t second)
{
    static const int firstRows[8] = {11, 1, 3, 12, 14, 5, 7, 9};
    const int row = firstRows[first & 7];
    return (first & 7) == 0 ? row : row + ((second & 0x20) ? 1 : 0);
}

bool OddParity(std::uint8_t byte)
{
    int bits = 0;
    for (int i = 0; i < 8; ++i) {
        bits += (byte >> i) & 1;
    }
    return bits % 2 == 1;
}

// Miscellaneous control codes (second byte after 14, 15, 1C or 1D).
enum : std::uint8_t {
    resumeCaptionLoading = 0x20,
    backspace = 0x21,
    deleteToEndOfRow = 0x24,
    rollUp2 = 0x25,
    rollUp4 = 0x27,
    resumeDirectCaptioning = 0x29,
    textRestart = 0x2A,
    resumeTextDisplay = 0x2B,
    eraseDisplayedMemory = 0x2C,
    carriageReturn = 0x2D,
    eraseNonDisplayedMemory = 0x2E,
    endOfCaption = 0x2F,
};

} // namespace

void Cea608Decoder::Decode(int field, std::uint8_t first, std::uint8_t second, std::int64_t time)
{
    // A second byte that fails its parity check loses the pair; a first byte, only itself.
    if (!OddParity(second)) {
        return;
    }
    first = OddParity(first) ? first & 0x7F : 0x7F;
    second &= 0x7F;
    if (first == 0 && second == 0) {
        return; // padding
    }
    Field& fieldState = fields[field & 1];
    if (first >= 0x10 && first <= 0x1F) {
        fieldState.xds = false;
        // Control codes are sent twice so that one survives a damaged line; the copy counts once.
        if (fieldState.repeatable && fieldState.lastControl[0] == first && fieldState.lastControl[1] == second) {
            fieldState.repeatable = false;
            return;
        }
        fieldState.lastControl[0] = first;
        fieldState.lastControl[1] = second;
        fieldState.repeatable = true;
        fieldState.channel = (first & 0x08) ? 1 : 0;
        Control(channels[(field & 1) * 2 + fieldState.channel], first & 0x17, second, time);
        return;
    }
    fieldState.repeatable = false;
    if (first < 0x10) {
        // XDS in field 2 from a start or continue code to its end code 0F (and checksum).
        fieldState.xds = field == 1 && first != 0x0F;
        return;
    }
    if (fieldState.xds) {
        return;
    }
    Channel& channel = channels[(field & 1) * 2 + fieldState.channel];
    char ascii[2];
    Write(channel, BasicCharacter(first, ascii), time);
    if (second >= 0x20) {
        Write(channel, BasicCharacter(second, ascii), time);
    }
}

void Cea608Decoder::Control(Channel& channel, std::uint8_t first, std::uint8_t second, std::int64_t time)
{
    if (second >= 0x40) {
        Preamble(channel, first, second);
    } else if (first == 0x11 && second >= 0x20 && second <= 0x2F) {
        Write(channel, " ", time); // a mid-row code: attributes, shown as a space
    } else if (first == 0x11 && second >= 0x30) {
        Write(channel, specialSet[second - 0x30], time);
    } else if ((first == 0x12 || first == 0x13) && second >= 0x20) {
        Backspace(channel);
        Write(channel, extendedSet[first - 0x12][second - 0x20], time);
    } else if ((first == 0x14 || first == 0x15) && second >= 0x20 && second <= 0x2F) {
        Command(channel, second, time);
    } else if (first == 0x17 && second >= 0x21 && second <= 0x23) {
        channel.column = std::min(channel.column + (second - 0x20), columns - 1); // tab offset
    }
    // Anything else (background attributes, unknown codes) changes no text.
}

void Cea608Decoder::Command(Channel& channel, std::uint8_t code, std::int64_t time)
{
    switch (code) {
    case resumeCaptionLoading:
        channel.mode = Mode::popOn;
        channel.textService = false;
        break;
    case resumeDirectCaptioning:
        channel.mode = Mode::paintOn;
        channel.textService = false;
        break;
    case rollUp2:
    case rollUp2 + 1:
    case rollUp4:
        channel.textService = false;
        if (channel.mode != Mode::rollUp) {
            // Roll-up starts on a clear screen at the bottom row.
            EndCue(channel, time);
            Erase(channel.displayed);
            Erase(channel.hidden);
            Restart(channel, time);
            channel.mode = Mode::rollUp;
            channel.row = rows - 1;
            channel.column = 0;
        }
        channel.rollRows = code - rollUp2 + 2;
        break;
    case textRestart:
    case resumeTextDisplay:
        channel.textService = true;
        break;
    case backspace:
        Backspace(channel);
        break;
    case deleteToEndOfRow: {
        Memory& memory = channel.mode == Mode::popOn ? channel.hidden : channel.displayed;
        for (int column = channel.column; column < columns; ++column) {
            memory[channel.row][column].clear();
        }
        break;
    }
    case eraseDisplayedMemory:
        EndCue(channel, time);
        Erase(channel.displayed);
        Restart(channel, time);
        break;
    case eraseNonDisplayedMemory:
        Erase(channel.hidden);
        break;
    case endOfCaption:
        EndCue(channel, time);
        std::swap(channel.displayed, channel.hidden);
        Restart(channel, time);
        channel.mode = Mode::popOn;
        break;
    case carriageReturn:
        if (channel.mode == Mode::rollUp) {
            EndCue(channel, time);
            RollUp(channel);
            Restart(channel, time);
        }
        break;
    default: // flash, alarms: nothing to show
        break;
    }
}

// The cursor goes to the row and indent of the code; in roll-up the rows in view move
// with it, so that the bottom row is the new one.
void Cea608Decoder::Preamble(Channel& channel, std::uint8_t first, std::uint8_t second)
{
    const int row = PreambleRow(first, second) - 1;
    if (channel.mode == Mode::rollUp && row != channel.row) {
        Memory moved;
        for (int i = 0; i < channel.rollRows; ++i) {
            if (channel.row - i >= 0 && row - i >= 0) {
                moved[row - i] = channel.displayed[channel.row - i];
            }
        }
        channel.displayed = moved;
    }
    channel.row = row;
    channel.column = (second & 0x10) ? ((second & 0x0E) >> 1) * 4 : 0;
}

void Cea608Decoder::Write(Channel& channel, const std::string& character, std::int64_t time)
{
    if (channel.textService) {
        return;
    }
    Memory& memory = channel.mode == Mode::popOn ? channel.hidden : channel.displayed;
    memory[channel.row][channel.column] = character;
    // The last column takes every character that does not fit.
    channel.column = std::min(channel.column + 1, columns - 1);
    if (channel.mode != Mode::popOn && channel.since < 0) {
        channel.since = time;
    }
}

void Cea608Decoder::Backspace(Channel& channel)
{
    if (channel.column > 0) {
        --channel.column;
    }
    Memory& memory = channel.mode == Mode::popOn ? channel.hidden : channel.displayed;
    memory[channel.row][channel.column].clear();
}

// The rows in view move up one; the top one leaves the screen, the bottom one is new.
void Cea608Decoder::RollUp(Channel& channel)
{
    Memory& memory = channel.displayed;
    const int top = std::max(0, channel.row - channel.rollRows + 1);
    for (int row = 0; row < rows; ++row) {
        if (row < top || row > channel.row) {
            memory[row].fill(std::string());
        }
    }
    for (int row = top; row < channel.row; ++row) {
        memory[row] = memory[row + 1];
    }
    memory[channel.row].fill(std::string());
    channel.column = 0;
}

void Cea608Decoder::EndCue(Channel& channel, std::int64_t time)
{
    if (channel.since < 0 || time <= channel.since) {
        return;
    }
    const std::string text = Render(channel.displayed);
    if (!text.empty()) {
        channel.cues.push_back(CaptionCue{channel.since, time, text});
    }
}

void Cea608Decoder::Restart(Channel& channel, std::int64_t time)
{
    channel.since = IsEmpty(channel.displayed) ? -1 : time;
}

void Cea608Decoder::Finish(std::int64_t time)
{
    for (Channel& channel : channels) {
        EndCue(channel, time);
        channel.since = -1;
    }
}

// The rows that hold text, top to bottom, without the indent they share and without
// trailing spaces.
std::string Cea608Decoder::Render(const Memory& memory)
{
    const auto blank = [](const std::string& cell) { return cell.empty() || cell == " "; };
    int indent = columns;
    for (const auto& row : memory) {
        for (int column = 0; column < columns; ++column) {
            if (!blank(row[column])) {
                indent = std::min(indent, column);
                break;
            }
        }
    }
    std::string text;
    for (const auto& row : memory) {
        int last = columns - 1;
        while (last >= 0 && blank(row[last])) {
            --last;
        }
        if (last < 0) {
            continue;
        }
        text += text.empty() ? "" : "\n";
        for (int column = indent; column <= last; ++column) {
            text += row[column].empty() ? " " : row[column];
        }
    }
    return text;
}

bool Cea608Decoder::IsEmpty(const Memory& memory)
{
    return Render(memory).empty();
}

void Cea608Decoder::Erase(Memory& memory)
{
    for (auto& row : memory) {
        row.fill(std::string());
    }
}

} // namespace Ravik
