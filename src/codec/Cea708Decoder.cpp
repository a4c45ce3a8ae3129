#include "codec/Cea708Decoder.h"

#include <algorithm>

namespace Ravik {

namespace {

// The code sets of a service block:
//   00-1F C0  controls: 03 ETX, 08 BS, 0C FF, 0D CR, 0E HCR, 10 EXT1 (the next byte is of
//             C2/G2/C3/G3); 11-17 take one byte more, 18-1F two (P16). ETX ends a run of
//             text, which needs nothing here: every byte is shown as it comes.
//   20-7F G0  ASCII, 7F the music note
//   80-9F C1  window and pen commands, with their parameters (see Command)
//   A0-FF G1  ISO 8859-1
const std::uint8_t bs = 0x08;
const std::uint8_t ff = 0x0C;
const std::uint8_t cr = 0x0D;
const std::uint8_t hcr = 0x0E;
const std::uint8_t ext1 = 0x10;
const std::uint8_t cw0 = 0x80;
const std::uint8_t clw = 0x88;
const std::uint8_t dsw = 0x89;
const std::uint8_t hdw = 0x8A;
const std::uint8_t tgw = 0x8B;
const std::uint8_t dlw = 0x8C;
const std::uint8_t rst = 0x8F;
const std::uint8_t spl = 0x92;
const std::uint8_t df0 = 0x98;

// The parameter bytes of each C1 command, 80 to 9F.
const std::uint8_t c1Parameters[32] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0,
                                       2, 3, 2, 0, 0, 0, 0, 4, 6, 6, 6, 6, 6, 6, 6, 6};

std::string Latin1(std::uint8_t byte)
{
    if (byte == 0xA0) {
        return " "; // no-break space: a space on the screen
    }
    return std::string{static_cast<char>(0xC0 | byte >> 6), static_cast<char>(0x80 | (byte & 0x3F))};
}

// G2 (after EXT1): the characters it assigns; "" for the codes it leaves free.
std::string G2(std::uint8_t code)
{
    switch (code) {
    case 0x20:
    case 0x21:
        return " "; // transparent and non-breaking transparent space
    case 0x25:
        return "\u2026";
    case 0x2A:
        return "\u0160";
    case 0x2C:
        return "\u0152";
    case 0x30:
        return "\u2588";
    case 0x31:
        return "\u2018";
    case 0x32:
        return "\u2019";
    case 0x33:
        return "\u201C";
    case 0x34:
        return "\u201D";
    case 0x35:
        return "\u2022";
    case 0x39:
        return "\u2122";
    case 0x3A:
        return "\u0161";
    case 0x3C:
        return "\u0153";
    case 0x3D:
        return "\u2120";
    case 0x3F:
        return "\u0178";
    case 0x76:
        return "\u215B";
    case 0x77:
        return "\u215C";
    case 0x78:
        return "\u215D";
    case 0x79:
        return "\u215E";
    case 0x7A:
        return "\u2502";
    case 0x7B:
        return "\u2510";
    case 0x7C:
        return "\u2514";
    case 0x7D:
        return "\u2500";
    case 0x7E:
        return "\u2518";
    case 0x7F:
        return "\u250C";
    default:
        return std::string();
    }
}

} // namespace

//   packet header   sequence number (2 bits) | packet size code (6 bits): size / 2, 0 for 128
//   service blocks  service number (3 bits) | block size (5 bits) [| 2 bits 0, extended
//                   service number (6 bits), where the number is 7] | block data ...
void Cea708Decoder::Decode(bool start, std::uint8_t first, std::uint8_t second, std::int64_t time)
{
    if (start) {
        // A packet cut short by the next one is lost: its blocks may end mid-command.
        const int code = first & 0x3F;
        packet.assign({first, second});
        packetSize = code == 0 ? 128 : static_cast<std::size_t>(code) * 2;
    } else if (packetSize != 0) {
        packet.push_back(first);
        packet.push_back(second);
    }
    if (packetSize != 0 && packet.size() >= packetSize) {
        packet.resize(packetSize);
        Packet(time);
        packetSize = 0;
    }
}

void Cea708Decoder::Packet(std::int64_t time)
{
    std::size_t at = 1;
    while (at < packet.size()) {
        int number = packet[at] >> 5;
        std::size_t size = packet[at] & 0x1F;
        ++at;
        if (number == 7) {
            if (at >= packet.size()) {
                break;
            }
            number = packet[at++] & 0x3F;
        }
        if (number == 0) {
            break; // the null block: padding to the end
        }
        size = std::min(size, packet.size() - at);
        Block(number, packet.data() + at, size, time);
        at += size;
    }
}

void Cea708Decoder::Block(int number, const std::uint8_t* data, std::size_t size, std::int64_t time)
{
    Service& service = services[number];
    for (std::size_t at = 0; at < size;) {
        at += std::min(Command(service, number, data, size, at, time), size - at);
    }
}

std::size_t Cea708Decoder::Command(Service& service, int number, const std::uint8_t* data, std::size_t size,
                                   std::size_t at, std::int64_t time)
{
    const std::uint8_t code = data[at];
    Window* window =
        service.current >= 0 && service.windows[service.current].defined ? &service.windows[service.current] : nullptr;
    if (code < 0x20) {
        if (code == ext1) {
            return Extended(service, data, size, at, time);
        }
        if (code == bs && window && window->penColumn > 0) {
            window->cells[window->penRow][--window->penColumn].clear();
        } else if (code == ff && window) {
            const std::string before = Render(service);
            Clear(*window);
            EndCue(service, number, before, time);
        } else if (code == cr && window) {
            CarriageReturn(service, number, time);
        } else if (code == hcr && window) {
            for (std::string& cell : window->cells[window->penRow]) {
                cell.clear();
            }
            window->penColumn = 0;
        }
        return code < 0x10 ? 1 : code < 0x18 ? 2 : 3;
    }
    if (code < 0x80) {
        Write(service, code == 0x7F ? std::string("\u266A") : std::string(1, static_cast<char>(code)), time);
        return 1;
    }
    if (code >= 0xA0) {
        Write(service, Latin1(code), time);
        return 1;
    }
    const std::size_t length = 1 + c1Parameters[code - 0x80];
    if (at + length > size) {
        return size - at; // a command cut by the end of its block
    }
    const std::uint8_t* parameters = data + at + 1;
    if (code < clw) {
        service.current = code - cw0;
    } else if (code <= dlw) {
        Windows(service, number, code, parameters[0], time);
    } else if (code == rst) {
        const std::string before = Render(service);
        service.windows = {};
        service.current = -1;
        EndCue(service, number, before, time);
    } else if (code == spl && window) {
        window->penRow = std::min(parameters[0] & 0x0F, window->rows - 1);
        window->penColumn = std::min(parameters[1] & 0x3F, window->columns - 1);
    } else if (code >= df0) {
        Define(service, code - df0, parameters, number, time);
    }
    return length;
}

// EXT1 and the code after it: 00-07 C2 (no parameter), 08-0F (1), 10-17 (2), 18-1F (3);
// 20-7F G2; 80-87 C3 (4 parameters), 88-8F (5), 90-9F a variable-length command whose
// next byte holds its length in its low 5 bits; A0-FF G3 (A0: the caption logo, no text).
std::size_t Cea708Decoder::Extended(Service& service, const std::uint8_t* data, std::size_t size, std::size_t at,
                                    std::int64_t time)
{
    if (at + 1 >= size) {
        return 1;
    }
    const std::uint8_t code = data[at + 1];
    if (code < 0x20) {
        return 2 + static_cast<std::size_t>(code >> 3);
    }
    if (code < 0x80) {
        const std::string character = G2(code);
        if (!character.empty()) {
            Write(service, character, time);
        }
        return 2;
    }
    if (code < 0x88) {
        return 6;
    }
    if (code < 0x90) {
        return 7;
    }
    if (code < 0xA0) {
        return at + 2 < size ? 3 + static_cast<std::size_t>(data[at + 2] & 0x1F) : 2;
    }
    return 2;
}

//   DefineWindow parameters (6 bytes)
//   0  00 | visible (1) | row lock (1) | column lock (1) | priority (3)
//   1  relative positioning (1) | anchor vertical (7)
//   2  anchor horizontal
//   3  anchor point (4) | row count - 1 (4)
//   4  00 | column count - 1 (6)
//   5  00 | window style (3) | pen style (3)
// A window defined again keeps its text where it still fits.
void Cea708Decoder::Define(Service& service, int id, const std::uint8_t* parameters, int number, std::int64_t time)
{
    const std::string before = Render(service);
    Window& window = service.windows[id];
    const bool defined = window.defined;
    window.defined = true;
    window.visible = (parameters[0] & 0x20) != 0;
    window.priority = parameters[0] & 0x07;
    window.rows = std::min((parameters[3] & 0x0F) + 1, maxRows);
    window.columns = std::min((parameters[4] & 0x3F) + 1, maxColumns);
    if (!defined) {
        window.cells.clear();
        window.penRow = 0;
        window.penColumn = 0;
    }
    window.cells.resize(static_cast<std::size_t>(window.rows));
    for (auto& row : window.cells) {
        row.resize(static_cast<std::size_t>(window.columns));
    }
    window.penRow = std::min(window.penRow, window.rows - 1);
    window.penColumn = std::min(window.penColumn, window.columns - 1);
    service.current = id;
    if (Render(service) != before) {
        EndCue(service, number, before, time);
    }
}

// ClearWindows, DisplayWindows, HideWindows, ToggleWindows, DeleteWindows: bit n of map is
// window n.
void Cea708Decoder::Windows(Service& service, int number, std::uint8_t command, std::uint8_t map, std::int64_t time)
{
    const std::string before = Render(service);
    for (int id = 0; id < windowCount; ++id) {
        Window& window = service.windows[id];
        if ((map >> id & 1) == 0 || !window.defined) {
            continue;
        }
        if (command == clw) {
            Clear(window);
        } else if (command == dsw) {
            window.visible = true;
        } else if (command == hdw) {
            window.visible = false;
        } else if (command == tgw) {
            window.visible = !window.visible;
        } else if (command == dlw) {
            window = Window();
            if (service.current == id) {
                service.current = -1;
            }
        }
    }
    if (Render(service) != before) {
        EndCue(service, number, before, time);
    }
}

void Cea708Decoder::Write(Service& service, const std::string& character, std::int64_t time)
{
    if (service.current < 0 || !service.windows[service.current].defined) {
        return;
    }
    Window& window = service.windows[service.current];
    if (window.penColumn >= window.columns) {
        return; // past the window's last column
    }
    window.cells[window.penRow][window.penColumn++] = character;
    if (window.visible && service.since < 0 && character != " ") {
        service.since = time;
    }
}

// The pen goes to the start of the next row; from the last row the window's rows move up.
void Cea708Decoder::CarriageReturn(Service& service, int number, std::int64_t time)
{
    Window& window = service.windows[service.current];
    window.penColumn = 0;
    if (window.penRow + 1 < window.rows) {
        ++window.penRow;
        return;
    }
    const std::string before = Render(service);
    std::rotate(window.cells.begin(), window.cells.begin() + 1, window.cells.end());
    for (std::string& cell : window.cells.back()) {
        cell.clear();
    }
    if (Render(service) != before) {
        EndCue(service, number, before, time);
    }
}

// The screen changed as a whole at time: what it showed before becomes a cue, and what it
// shows now is shown from time on.
void Cea708Decoder::EndCue(Service& service, int number, const std::string& shown, std::int64_t time)
{
    if (service.since >= 0 && time > service.since && !shown.empty()) {
        cues[number].push_back(CaptionCue{service.since, time, shown});
    }
    Restart(service, time);
}

void Cea708Decoder::Restart(Service& service, std::int64_t time)
{
    service.since = Render(service).empty() ? -1 : time;
}

void Cea708Decoder::Finish(std::int64_t time)
{
    for (auto& entry : services) {
        EndCue(entry.second, entry.first, Render(entry.second), time);
        entry.second.since = -1;
    }
}

// The visible windows, highest priority (0) first: each one's rows that hold text, without
// the indent they share and without trailing spaces.
std::string Cea708Decoder::Render(const Service& service)
{
    std::vector<int> order;
    for (int id = 0; id < windowCount; ++id) {
        if (service.windows[id].defined && service.windows[id].visible) {
            order.push_back(id);
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&service](int a, int b) { return service.windows[a].priority < service.windows[b].priority; });
    const auto blank = [](const std::string& cell) { return cell.empty() || cell == " "; };
    std::string text;
    for (const int id : order) {
        const Window& window = service.windows[id];
        int indent = window.columns;
        for (const auto& row : window.cells) {
            for (int column = 0; column < window.columns; ++column) {
                if (!blank(row[column])) {
                    indent = std::min(indent, column);
                    break;
                }
            }
        }
        for (const auto& row : window.cells) {
            int last = window.columns - 1;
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
    }
    return text;
}

void Cea708Decoder::Clear(Window& window)
{
    for (auto& row : window.cells) {
        for (std::string& cell : row) {
            cell.clear();
        }
    }
    window.penRow = 0;
    window.penColumn = 0;
}

} // namespace Ravik
